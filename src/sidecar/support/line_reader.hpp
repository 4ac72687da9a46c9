#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "host/child_process.hpp"

namespace vx::sidecar {

// Splits a child's output stream into lines at "\n" through an 8 KiB buffer. The last line is
// given even without a line feed; a read error ends the stream like its end does. A line longer
// than kMaxLine bytes is given in pieces of that size, so a child that never ends its line cannot
// make the program hold its whole output.
class LineReader {
 public:
  static constexpr std::size_t kMaxLine = std::size_t{64} * 1024;

  explicit LineReader(host::OutputPipe& pipe) : pipe_(pipe) {}

  // The next line without its "\n", or nothing at the end of the stream.
  std::optional<std::string> next();

  // The read error that ended the stream, if one did.
  const std::optional<Error>& error() const { return error_; }

 private:
  std::optional<Error> error_;
  host::OutputPipe& pipe_;
  std::string pending_;
  std::size_t scanned_ = 0;  // bytes of pending_ known to hold no line feed
  bool ended_ = false;
};

}  // namespace vx::sidecar
