/*
 * Gathers a call's pieces under its id and later hands them out, followed by the rest, as one
 * continuous body. Each kept piece counts as kCallPieceSize whatever its length, so adding and
 * removing must use that same figure. No lock guards this state, so calls must not overlap.
 */
#include "host/call_pieces.hpp"

#include <array>
#include <memory>
#include <utility>

namespace vx::host {

Result<void> CallPieces::keep(std::string_view header, std::string_view token, const BodyReader& read) {
  const std::size_t colon = header.find(':');
  if (colon == std::string_view::npos || header.substr(0, colon) != token) {
    return fail(ErrorKind::PermissionDenied, kBridgeClosed);
  }
  drop_abandoned();
  const std::string id(header.substr(colon + 1));
  // A failed piece would leave a gap in the body, so the call's earlier pieces go too.
  auto drop_call = [&](Error error) {
    if (auto call = calls_.find(id); call != calls_.end()) drop(call);
    return error;
  };
  // Checked before reading: with the default bound of 2 GiB and pieces of 8 MiB, 256 fit and the
  // next one fails.
  if (kept_bytes_ + kCallPieceSize > max_kept_bytes_) {
    return drop_call(
        fail(ErrorKind::InvalidInput, "Command call too large: the page's calls in pieces would hold more than " +
                                          std::to_string(max_kept_bytes_) + " bytes"));
  }
  // Every kept piece but a call's last is full, so it is read into storage of its final size.
  std::string piece;
  piece.reserve(kCallPieceSize);
  std::array<char, std::size_t{1} << 16> block;
  for (;;) {
    auto got = read(block.data(), block.size());
    if (!got) return drop_call(got.error());
    if (*got == 0) break;
    if (piece.size() + *got > kCallPieceSize) {
      return drop_call(fail(ErrorKind::InvalidInput, "Malformed command call: a piece is larger than " +
                                                         std::to_string(kCallPieceSize) + " bytes"));
    }
    piece.append(block.data(), *got);
  }
  // The entry is made only after a complete read, so a failed first piece leaves none behind.
  Kept& call = calls_[id];
  call.pieces.push_back(std::move(piece));
  call.last_piece = now_();
  kept_bytes_ += kCallPieceSize;
  return {};
}

BodyReader CallPieces::take(const std::string& id, BodyReader rest) {
  drop_abandoned();
  // Copies of the returned reader share these pieces but not the offset, so only one copy may be
  // read.
  auto pieces = std::make_shared<std::deque<std::string>>();
  if (auto found = calls_.find(id); found != calls_.end()) {
    *pieces = std::move(found->second.pieces);
    kept_bytes_ -= pieces->size() * kCallPieceSize;
    calls_.erase(found);
  }
  return [pieces, offset = std::size_t{0}, rest = std::move(rest)](char* into,
                                                                   std::size_t size) mutable -> Result<std::size_t> {
    // Empty pieces are skipped here, because returning 0 for one would end the body early.
    while (!pieces->empty() && offset == pieces->front().size()) {
      pieces->pop_front();
      offset = 0;
    }
    if (pieces->empty()) return rest(into, size);
    const std::size_t n = pieces->front().copy(into, size, offset);
    offset += n;
    return n;
  };
}

void CallPieces::drop(Calls::iterator call) {
  kept_bytes_ -= call->second.pieces.size() * kCallPieceSize;
  calls_.erase(call);
}

void CallPieces::drop_abandoned() {
  const auto now = now_();
  for (auto call = calls_.begin(); call != calls_.end();) {
    // Dropping erases the entry and invalidates its iterator, so the next one is taken first.
    auto next = std::next(call);
    if (now - call->second.last_piece >= kAbandonedCallAfter) drop(call);
    call = next;
  }
}

}  // namespace vx::host
