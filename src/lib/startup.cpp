/*
 * Builds the application context on a thread of its own, ends the process with one line of text
 * when that fails, and starts the OCR setup once a handle exists.
 */
#include "lib/startup.hpp"

#include <cstdio>
#include <cstdlib>

#include "sidecar/setup_task.hpp"

namespace vx {

void fatal_exit(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  // `_Exit` runs no destructors or exit handlers and may leave streams unflushed.
  std::fflush(stderr);
  std::_Exit(kFatalExitStatus);
}

host::AppContext create_context_or_exit(config::EmbeddedAssetTable table, const config::ContextBuilder& builder,
                                        std::size_t stack_bytes) {
  auto outcome = config::build_context_on_thread(table, builder, stack_bytes);
  // Tested first, so a thread that never started is not reported as a panic.
  if (!outcome.thread_error.empty()) fatal_exit("unable to create thread with 8MiB stack: " + outcome.thread_error);
  if (outcome.panicked || !outcome.context) fatal_exit("the generated context panicked during creation");
  return std::move(*outcome.context);
}

Result<void> app_setup(const host::AppHandlePtr& handle, const std::shared_ptr<sidecar::EngineState>& engine) {
  sidecar::start_setup_task(handle, engine, sidecar::real_provisioning_stages());
  return {};
}

}  // namespace vx
