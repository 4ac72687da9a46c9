/*
 * Runs the OCR setup as one sequence on a long-running thread: provisioning stages, server start,
 * wait, health watch. Each stage that returns a Result ends the run when it fails, while a server
 * that does not become healthy still leads into the watch. The setup_running flag admits one run
 * at a time, and progress reaches the user through the shared EngineState and the events sent
 * after its changes.
 */
#include "sidecar/setup_task.hpp"

#include <string>

#include "common/log.hpp"
#include "sidecar/provisioning/lama_install.hpp"
#include "sidecar/provisioning/paddle_engine.hpp"
#include "sidecar/provisioning/python_env.hpp"
#include "sidecar/provisioning/rapid_models.hpp"
#include "sidecar/server/ocr_status.hpp"
#include "sidecar/server/sidecar_server.hpp"
#include "sidecar/state/engine_paths.hpp"
#include "sidecar/state/ocr_provider.hpp"
#include "sidecar/support/log_target.hpp"
#include "sidecar/support/setup_progress.hpp"

namespace vx::sidecar {
namespace {

// Reports a failed stage everywhere the user may look, and lets the next setup run.
void fail_stage(const host::AppHandlePtr& app, EngineState& engine, const char* phase, const char* message,
                const char* status_prefix, const Error& error) {
  emit_setup_failed(app, phase, message, error.message);
  engine.set_status_message(status_prefix + error.message);
  log::error(kLogTarget, engine.status_message());
  emit_ocr_status(*app, engine);
  // Released last, so another setup cannot begin and mix its reports with the ones above.
  engine.setup_running.store(false);
}

}  // namespace

ProvisioningStages real_provisioning_stages() {
  // The order must follow the members of ProvisioningStages. verify_rapid_engine and
  // ensure_paddle_server_models have the same signature there, so swapping them would still
  // compile.
  return {ensure_python_env, ensure_rapid_models, verify_rapid_engine, ensure_paddle_server_models, check_lama_ready};
}

void run_ocr_setup(const host::AppHandlePtr& app, const std::shared_ptr<EngineState>& engine_ptr,
                   const ProvisioningStages& stages) {
  EngineState& engine = *engine_ptr;
  // The exchange tests and claims in one step, so of two simultaneous calls just one goes on. On
  // success this function leaves the flag set, which keeps a second setup out while the watch
  // runs.
  if (engine.setup_running.exchange(true)) return;
  emit_ocr_status(*app, engine);

  if (auto env = stages.ensure_python_env(app, engine); !env) {
    return fail_stage(app, engine, "venv", "OCR engine setup failed", "OCR engine setup failed: ", env.error());
  }
  log::info(kLogTarget, "OCR dependency setup complete");
  if (auto models = stages.ensure_rapid_models(app, engine); !models) {
    return fail_stage(app, engine, "models", "OCR model setup failed", "OCR model setup failed: ", models.error());
  }
  log::info(kLogTarget, "OCR model setup complete");

  const path interpreter = venv_python_path(venv_dir(*app));
  emit_setup_running(app, "verify", "Verifying RapidOCR engine...", 88);
  if (auto verified = stages.verify_rapid_engine(app, engine, interpreter); !verified) {
    return fail_stage(app, engine, "verify", "RapidOCR verification failed",
                      "RapidOCR verification failed: ", verified.error());
  }
  emit_setup_ready(app, "verify", "RapidOCR engine is ready");
  // The Paddle models are fetched here just for the provider that uses them; with another provider
  // this stage is skipped.
  if (read_provider(*app) == "paddle") {
    if (auto paddle = stages.ensure_paddle_server_models(app, engine, interpreter); !paddle) {
      return fail_stage(app, engine, "paddle", "PaddleOCR setup failed", "PaddleOCR setup failed: ", paddle.error());
    }
  }
  // The result is recorded, not enforced: a false value does not stop the OCR server from
  // starting.
  engine.lama_ready.store(stages.check_lama_ready(*app, engine, interpreter));

  StartOutcome started = start_sidecar(app, engine);
  emit_ocr_status(*app, engine);
  // A server that was not started is not waited for: nothing of ours would answer.
  if (!wait_until_ready(app, engine, started.server)) {
    log::warn(kLogTarget, "Local OCR sidecar did not become healthy during startup");
  }
  // Reached after a failed wait too, so a server that becomes healthy late is still picked up by a
  // later probe. The call blocks this thread until the watch ends.
  watch_health(app, engine);
}

// Pauses before each probe, the first included, since the wait after the start has just dealt with
// the server's state.
void watch_health(const host::AppHandlePtr& app, EngineState& engine) {
  int consecutive_failures = 0;
  while (engine.pause(engine.timing.watch_interval)) {
    // Only the server we started, while it runs, is asked, and only its proven answer counts.
    if (HealthProbe probe = probe_health(engine); probe.health == ServerHealth::Healthy) {
      const HealthReading& reading = probe.reading;
      consecutive_failures = 0;
      engine.sidecar_ready.store(true, std::memory_order_relaxed);
      engine.ocr_ready.store(reading.ocr, std::memory_order_relaxed);
      engine.set_engine_labels(reading.model_label, reading.runtime_label);
      engine.set_status_message(reading.message.empty() ? "Local OCR engine is ready" : reading.message);
    } else if (++consecutive_failures >= kHealthWatchFailureLimit) {
      // Holding the count at the limit keeps it from growing without bound: the next failure makes
      // it 4, which passes the test again and is set back to 3.
      consecutive_failures = kHealthWatchFailureLimit;
      engine.sidecar_ready.store(false, std::memory_order_relaxed);
      engine.ocr_ready.store(false, std::memory_order_relaxed);
      engine.set_status_message("Local OCR sidecar is unreachable");
    }
    emit_ocr_status(*app, engine);
  }
}

void start_setup_task(const host::AppHandlePtr& app, const std::shared_ptr<EngineState>& engine,
                      const ProvisioningStages& stages) {
  // An early exit that saves a thread. Two callers may both pass it; the exchange in run_ocr_setup
  // then decides between them.
  if (engine->setup_running.load()) return;
  // The lambda copies both handles and the stages, so they stay alive after the caller returns. If
  // no thread starts, setup_running has not been claimed and a later call can try again.
  auto started = app->runtime().spawn_long([app, engine, stages] { run_ocr_setup(app, engine, stages); });
  if (!started) log::error(kLogTarget, "Cannot start the OCR setup: " + started.error().message);
}

}  // namespace vx::sidecar
