#pragma once

#include <memory>
#include <string>

#include "common/result.hpp"
#include "config/context_thread.hpp"
#include "host/app_handle.hpp"
#include "sidecar/state/engine_state.hpp"

// The start-up steps that `run` strings together, apart from the window itself.
namespace vx {

inline constexpr int kFatalExitStatus = 101;

// Writes the message as one line to standard error and ends the process with status 101.
[[noreturn]] void fatal_exit(const std::string& message);

// Builds the context on its own 8 MiB thread, or ends the process with status 101. Tests choose
// the builder and the stack size.
host::AppContext create_context_or_exit(config::EmbeddedAssetTable table,
                                        const config::ContextBuilder& builder = config::app_context_thread_body,
                                        std::size_t stack_bytes = config::kContextThreadStackBytes);

// The setup hook: starts the OCR setup task on the engine in the background; always succeeds.
Result<void> app_setup(const host::AppHandlePtr& handle, const std::shared_ptr<sidecar::EngineState>& engine);

}  // namespace vx
