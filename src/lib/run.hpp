#pragma once

#include "config/context_thread.hpp"
#include "host/application.hpp"

namespace vx {

// The library entry: assembles the application and runs its event loop. Fatal start-up failures
// write one line to standard error and end the process with status 101.
int run(int argc, char** argv);

// The setup hook: starts the OCR setup task in the background; always succeeds.
Result<void> app_setup(const host::AppHandlePtr& handle);

// Builds the context on its own 8 MiB thread, or ends the process with status 101.
config::AppContext create_context_or_exit(config::EmbeddedAssetTable table,
                                          const config::ContextBuilder& builder = config::app_context_thread_body);

inline constexpr int kFatalExitStatus = 101;

}  // namespace vx
