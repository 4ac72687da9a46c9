/*
 * Forwards a server output stream to the log line by line, on a detached thread that runs until
 * the stream ends. "stderr" lines are logged as warnings, others as information.
 */
#include "sidecar/support/output_pump.hpp"

#include <system_error>
#include <thread>

#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "sidecar/support/line_reader.hpp"
#include "sidecar/support/log_target.hpp"

namespace vx::sidecar {

void pump_sidecar_output(const std::string& label, host::OutputPipe& pipe) {
  LineReader reader(pipe);
  const log::Level level = label == "stderr" ? log::Level::Warn : log::Level::Info;
  while (auto line = reader.next()) {
    // The reader cuts at "\n" only, so a "\r\n" ending leaves its "\r" here.
    if (line->ends_with('\r')) line->pop_back();
    std::string text = to_utf8_lossy(*line);
    if (trim_unicode_whitespace(text).empty()) continue;
    log::write(level, kLogTarget, "[local-ocr] " + text);
  }
  if (reader.error()) log::warn(kLogTarget, "Failed reading local OCR " + label + ": " + reader.error()->message);
}

bool start_output_pump(std::string label, std::unique_ptr<host::OutputPipe> pipe) {
  if (pipe == nullptr) return true;
  try {
    // The closure owns label and pipe, because the detached thread outlives this call.
    std::thread([label = std::move(label), pipe = std::move(pipe)] { pump_sidecar_output(label, *pipe); }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace vx::sidecar
