#pragma once

#include <memory>
#include <string>

#include "host/child_process.hpp"

namespace vx::sidecar {

// Copies one output stream of the OCR server into the log until the stream ends: each line that is
// not blank as "[local-ocr] <line>", at info for "stdout" and at warn for "stderr". Bytes that are
// not UTF-8 are logged as U+FFFD and the reading goes on; a read error ends it with the warning
// "Failed reading local OCR <label>: <error>".
void pump_sidecar_output(const std::string& label, host::OutputPipe& pipe);

// Starts a detached thread that pumps `pipe` and then closes it. Gives false when no thread could
// be started (the output is then not read, and the server may stall once the pipe is full).
bool start_output_pump(std::string label, std::unique_ptr<host::OutputPipe> pipe);

}  // namespace vx::sidecar
