#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "common/result.hpp"
#include "host/app_handle.hpp"
#include "sidecar/state/engine_state.hpp"

// The setup task: it provisions what the engine lacks, starts the OCR server, waits until it
// answers and then watches its health for the life of the process.
namespace vx::sidecar {

// The provisioning flows the setup task and the provider switch string together. The application
// uses the real ones; tests put in their own.
struct ProvisioningStages {
  std::function<Result<std::filesystem::path>(const host::AppHandlePtr&, EngineState&)> ensure_python_env;
  std::function<Result<void>(const host::AppHandlePtr&, EngineState&)> ensure_rapid_models;
  std::function<Result<void>(const host::AppHandlePtr&, EngineState&, const std::filesystem::path&)>
      verify_rapid_engine;
  std::function<Result<void>(const host::AppHandlePtr&, EngineState&, const std::filesystem::path&)>
      ensure_paddle_server_models;
  std::function<bool(const host::AppHandle&, const EngineState&, const std::filesystem::path&)> check_lama_ready;
};

ProvisioningStages real_provisioning_stages();

inline constexpr int kHealthWatchFailureLimit = 3;

// Runs the setup unless one is active (then returns at once, changing nothing). On a stage's failure
// it reports it ("setup-progress" "failed", the status line, the error log, "local-ocr-status"),
// clears setup_running and returns. After a successful start it watches the server until the
// application ends.
void run_ocr_setup(const host::AppHandlePtr& app, const std::shared_ptr<EngineState>& engine,
                   const ProvisioningStages& stages);

// The health watch: every watch interval one probe of the server we started, then
// "local-ocr-status". A healthy, proven probe sets the flags, labels and status line; the third
// failed probe in a row, and every later one, declares the server unreachable. With no server of
// ours running, nothing is asked and the probe counts as failed. Returns when the application ends.
void watch_health(const host::AppHandlePtr& app, EngineState& engine);

// Starts run_ocr_setup on a thread of its own unless a setup is active; never waits for it.
void start_setup_task(const host::AppHandlePtr& app, const std::shared_ptr<EngineState>& engine,
                      const ProvisioningStages& stages);

}  // namespace vx::sidecar
