#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "host/call_message.hpp"

namespace vx::host {

// A call whose body is large (a whole file) comes in pieces of at most kCallPieceSize bytes, so
// neither the page nor the web view ever copies the whole body at once. Every piece but the last
// is POSTed with kCallPieceHeader ("<token>:<id>") and kept here; the last one is the call's own
// request, sent with kCallPiecesHeader ("<id>"), and its body is read after the kept pieces.
inline constexpr const char* kCallPieceHeader = "X-Vellumorix-Piece";
inline constexpr const char* kCallPiecesHeader = "X-Vellumorix-Pieces";
inline constexpr std::size_t kCallPieceSize = std::size_t{8} << 20;

// What a page's unfinished calls may keep at once, all together: far above what a real deck needs
// (200 pictures make about 300 MB), and a bound on what a page that never finishes its calls holds.
inline constexpr std::size_t kMaxKeptPieceBytes = std::size_t{2} << 30;
// A call whose next piece has not come for this long is taken for abandoned: the page sends a
// call's pieces one after the other, each read while the one before is sent.
inline constexpr std::chrono::seconds kAbandonedCallAfter{120};

// The pieces kept for calls still to come. Calls are told apart by the id the page gave them.
class CallPieces {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit CallPieces(std::size_t max_kept_bytes = kMaxKeptPieceBytes, Clock now = &std::chrono::steady_clock::now)
      : max_kept_bytes_(max_kept_bytes), now_(std::move(now)) {}

  // Reads one piece sent with the piece header `header` and keeps it. Fails with the
  // bridge-closed text without `token`; with "Malformed command call: ..." for a piece larger
  // than kCallPieceSize; and with "Command call too large: ..." when the calls' kept pieces, this
  // one counted in full, would hold more than the bound. The call's pieces are dropped then. The
  // pieces of calls abandoned for kAbandonedCallAfter are dropped first.
  Result<void> keep(std::string_view header, std::string_view token, const BodyReader& read);

  // The body of the call `id`: its kept pieces in order, each let go once read, then `rest`. The
  // pieces belong to the reader from now on, so a call refused before it is read lets them go
  // with its reader.
  BodyReader take(const std::string& id, BodyReader rest);

  // A page that loads anew finishes none of the calls it began.
  void clear() {
    calls_.clear();
    kept_bytes_ = 0;
  }

  bool empty() const { return calls_.empty(); }

  // What the kept pieces hold: a full piece's storage for each.
  std::size_t kept_bytes() const { return kept_bytes_; }

 private:
  struct Kept {
    std::deque<std::string> pieces;
    std::chrono::steady_clock::time_point last_piece;
  };
  using Calls = std::map<std::string, Kept, std::less<>>;

  void drop(Calls::iterator call);
  void drop_abandoned();

  std::size_t max_kept_bytes_;
  Clock now_;
  Calls calls_;
  std::size_t kept_bytes_ = 0;
};

}  // namespace vx::host
