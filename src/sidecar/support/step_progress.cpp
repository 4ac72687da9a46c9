/*
 * Decodes and trims each line, remembers it for the failure text and moves the percent on by one
 * until the ceiling is reached.
 */
#include "sidecar/support/step_progress.hpp"

#include "common/unicode_text.hpp"

namespace vx::sidecar {

StepProgress::StepProgress(std::uint8_t start_percent, std::uint8_t end_percent)
    // The last two percents are kept for the step's own final report.
    : ceiling_(end_percent < 2 ? 0 : static_cast<std::uint8_t>(end_percent - 2)), percent_(start_percent) {}

std::optional<StepProgress::Line> StepProgress::take_line(std::string_view raw) {
  if (raw.ends_with('\r')) raw.remove_suffix(1);
  std::string decoded = to_utf8_lossy(raw);
  std::string text(trim_unicode_whitespace(decoded));
  if (text.empty()) return std::nullopt;

  tail_.push_back(text);
  if (tail_.size() > kTailLines) tail_.pop_front();

  Line line{std::move(text), std::nullopt};
  // For a step from 10 to 15 the ceiling is 13: the first three lines carry 11, 12 and 13, later
  // ones no percent.
  if (percent_ < ceiling_) line.percent = ++percent_;
  return line;
}

std::string StepProgress::tail() const {
  std::string joined;
  for (const auto& line : tail_) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

}  // namespace vx::sidecar
