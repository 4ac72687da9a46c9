/*
 * Collects pipe reads in a pending buffer and cuts lines from its front, reading more only when no
 * line or full piece is waiting.
 */
#include "sidecar/support/line_reader.hpp"

#include <utility>

namespace vx::sidecar {

std::optional<std::string> LineReader::next() {
  for (;;) {
    if (auto end = pending_.find('\n', scanned_); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      scanned_ = 0;
      return line;
    }
    scanned_ = pending_.size();
    if (pending_.size() >= kMaxLine) {
      std::string piece = pending_.substr(0, kMaxLine);
      // With 68192 bytes pending, 65536 are given and 2656 stay, already known to hold no line
      // feed.
      pending_.erase(0, kMaxLine);
      scanned_ = pending_.size();
      return piece;
    }
    if (ended_) {
      if (pending_.empty()) return std::nullopt;
      scanned_ = 0;
      // Leaves the buffer empty, so the following call reports the end.
      return std::exchange(pending_, {});
    }
    char buffer[8192];
    auto n = pipe_.read(buffer, sizeof buffer);
    if (!n) error_ = n.error();
    if (!n || *n == 0) {
      ended_ = true;
    } else {
      pending_.append(buffer, *n);
    }
  }
}

}  // namespace vx::sidecar
