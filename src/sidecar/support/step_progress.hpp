#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace vx::sidecar {

// Turns the error-output lines of a long setup command (pip) into progress: one percent per
// non-empty line from start + 1 up to end - 2, and keeps the last 12 lines for the failure text.
class StepProgress {
 public:
  static constexpr std::size_t kTailLines = 12;

  explicit StepProgress(std::uint8_t start_percent, std::uint8_t end_percent);

  struct Line {
    std::string text;                     // decoded and trimmed
    std::optional<std::uint8_t> percent;  // set when this line advances the progress
  };

  // Takes one line without its line feed; bytes that are not UTF-8 are replaced, a trailing "\r" is
  // dropped. Nothing for a line that is blank after trimming.
  std::optional<Line> take_line(std::string_view raw);

  // The kept lines joined with "\n".
  std::string tail() const;

 private:
  std::uint8_t ceiling_;
  std::uint8_t percent_;
  std::deque<std::string> tail_;
};

}  // namespace vx::sidecar
