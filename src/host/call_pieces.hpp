#pragma once

#include <cstddef>
#include <deque>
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

// The pieces kept for calls still to come. Calls are told apart by the id the page gave them.
class CallPieces {
 public:
  // Reads one piece sent with the piece header `header` and keeps it. Fails with the
  // bridge-closed text without `token`, and with "Malformed command call: ..." for a piece larger
  // than kCallPieceSize; the call's pieces are dropped then.
  Result<void> keep(std::string_view header, std::string_view token, const BodyReader& read);

  // The body of the call `id`: its kept pieces in order, each let go once read, then `rest`.
  BodyReader take(const std::string& id, BodyReader rest);

  // A page that loads anew finishes none of the calls it began.
  void clear() { calls_.clear(); }

  bool empty() const { return calls_.empty(); }

 private:
  std::map<std::string, std::deque<std::string>, std::less<>> calls_;
};

}  // namespace vx::host
