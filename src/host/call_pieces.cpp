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
  const std::string id(header.substr(colon + 1));
  // Every kept piece but a call's last is full, so it is read into storage of its final size.
  std::string piece;
  piece.reserve(kCallPieceSize);
  std::array<char, std::size_t{1} << 16> block;
  for (;;) {
    auto got = read(block.data(), block.size());
    if (!got) {
      calls_.erase(id);
      return got.error();
    }
    if (*got == 0) break;
    if (piece.size() + *got > kCallPieceSize) {
      calls_.erase(id);
      return fail(ErrorKind::InvalidInput,
                  "Malformed command call: a piece is larger than " + std::to_string(kCallPieceSize) + " bytes");
    }
    piece.append(block.data(), *got);
  }
  calls_[id].push_back(std::move(piece));
  return {};
}

BodyReader CallPieces::take(const std::string& id, BodyReader rest) {
  auto pieces = std::make_shared<std::deque<std::string>>();
  if (auto found = calls_.find(id); found != calls_.end()) {
    *pieces = std::move(found->second);
    calls_.erase(found);
  }
  return [pieces, offset = std::size_t{0}, rest = std::move(rest)](char* into,
                                                                   std::size_t size) mutable -> Result<std::size_t> {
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

}  // namespace vx::host
