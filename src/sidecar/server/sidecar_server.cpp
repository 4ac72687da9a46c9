#include "sidecar/server/sidecar_server.hpp"

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/log.hpp"
#include "host/child_process.hpp"
#include "host/loopback_port.hpp"
#include "sidecar/provisioning/paddle_engine.hpp"
#include "sidecar/provisioning/python_env.hpp"
#include "sidecar/server/loopback_http.hpp"
#include "sidecar/server/ocr_status.hpp"
#include "sidecar/state/engine_paths.hpp"
#include "sidecar/state/ocr_provider.hpp"
#include "sidecar/support/log_target.hpp"
#include "sidecar/support/output_pump.hpp"

namespace vx::sidecar {
namespace {

void declare_down(EngineState& engine, std::string status) {
  engine.sidecar_ready.store(false, std::memory_order_relaxed);
  engine.ocr_ready.store(false, std::memory_order_relaxed);
  engine.set_status_message(std::move(status));
}

// Terminates the child and waits until it is gone, so no server outlives its slot.
void end_child(std::unique_ptr<host::ChildProcess> child) {
  if (child == nullptr) return;
  static_cast<void>(child->kill());
  static_cast<void>(child->wait());
}

// start_sidecar's work; the caller holds the lifecycle lock.
StartOutcome start_locked(const host::AppHandlePtr& app, EngineState& engine) {
  const path dir = sidecar_dir(*app);
  const path script = dir / "server.py";
  std::error_code ec;
  if (!std::filesystem::exists(script, ec)) {
    engine.sidecar_port.store(kDefaultSidecarPort, std::memory_order_relaxed);
    declare_down(engine, "Local OCR sidecar not found at " + script.string());
    log::warn(kLogTarget, engine.status_message());
    return {};
  }
  // A server that has ended leaves its slot to the next one (and is reaped when it is replaced).
  if (auto running = engine.sidecar_child.running()) return {*running};
  if (engine.stopping.requested()) return {};

  auto picked = host::pick_free_loopback_port();
  const std::uint16_t port = picked ? *picked : kDefaultSidecarPort;
  engine.sidecar_port.store(port, std::memory_order_relaxed);

  const path venv = venv_dir(*app);
  if (!check_venv_ready(venv)) {
    declare_down(engine, "OCR runtime is not ready yet");
    log::warn(kLogTarget, engine.status_message());
    return {};
  }
  const path python = venv_python_path(venv);
  const std::string provider = read_provider(*app);
  engine.set_status_message("Starting local OCR engine on port " + std::to_string(port));
  log::info(kLogTarget, "Starting local OCR sidecar from " + script.string() + " using " + python.string() + " on " +
                            std::to_string(port) + " with provider " + provider);

  host::ChildSpec spec{.program = python,
                       .args = {script.string()},
                       .env = server_environment(*app, port, provider),
                       .working_dir = dir,
                       .stdout_mode = host::ChildOutput::Pipe,
                       .stderr_mode = host::ChildOutput::Pipe,
                       .die_with_parent = true};
  auto child = host::spawn_child(spec);
  if (!child) {
    declare_down(engine, "Failed to start local OCR sidecar: " + child.error().message);
    log::error(kLogTarget, engine.status_message());
    return {};
  }
  bool pumped = start_output_pump("stdout", (*child)->take_stdout());
  pumped = start_output_pump("stderr", (*child)->take_stderr()) && pumped;
  if (!pumped) {
    // Unread output would stall the server once a pipe is full: end it instead of keeping it.
    end_child(std::move(*child));
    declare_down(engine, "Failed to start local OCR sidecar: cannot start its output readers");
    log::error(kLogTarget, engine.status_message());
    return {};
  }
  int id = (*child)->id();
  engine.sidecar_child.replace(std::move(*child));
  return {id};
}

}  // namespace

EnvPairs server_environment(const host::AppHandle& app, std::uint16_t port, const std::string& provider) {
  const path models = ocr_models_dir(app);
  return {
      {"VELLUMORIX_OCR_PORT", std::to_string(port)},
      {"VELLUMORIX_OCR_PROVIDER", provider},
      {"VELLUMORIX_OCR_MODEL_TYPE", provider == "paddle" ? "server" : "mobile"},
      {"VELLUMORIX_OCR_DET_MODEL_DIR", (models / kPaddleDetModel).string()},
      {"VELLUMORIX_OCR_REC_MODEL_DIR", (models / kPaddleRecModel).string()},
      {"VELLUMORIX_RAPID_MODEL_ROOT_DIR", (models / "rapid-ppocrv5-mobile").string()},
      {"VELLUMORIX_RAPID_DET_MODEL_PATH", rapid_model_path(app, "ch_PP-OCRv5_det_mobile.onnx").string()},
      {"VELLUMORIX_RAPID_REC_MODEL_PATH", rapid_model_path(app, "ch_PP-OCRv5_rec_mobile.onnx").string()},
      {"VELLUMORIX_RAPID_CLS_MODEL_PATH",
       rapid_model_path(app, "ch_PP-LCNet_x0_25_textline_ori_cls_mobile.onnx").string()},
      {"VELLUMORIX_VENV_PYTHON", venv_python_path(venv_dir(app)).string()},
      {"OC_DISABLE_DOT_ACCESS_WARNING", "1"},
      {"VELLUMORIX_LAMA_MODEL_PATH", lama_model_path(app).string()},
      {"PADDLE_PDX_CACHE_HOME", paddlex_cache_dir(app).string()},
      {"HF_HOME", hf_cache_dir(app).string()},
  };
}

StartOutcome start_sidecar(const host::AppHandlePtr& app, EngineState& engine) {
  std::lock_guard lock(engine.lifecycle_mutex);
  return start_locked(app, engine);
}

std::optional<HealthReading> probe_health(const EngineState& engine) {
  auto reply = http_get(engine.health_url(), kHealthTimeout);
  if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
  auto answer = nlohmann::json::parse(reply->body, nullptr, false);
  if (answer.is_discarded()) return std::nullopt;
  return read_health(answer);
}

bool wait_until_ready(const host::AppHandlePtr& app, EngineState& engine, int server) {
  const LifecycleTiming& timing = engine.timing;
  std::string failure = "Local OCR sidecar did not start";
  for (int attempt = 0; attempt < timing.ready_probe_limit; ++attempt) {
    if (auto reading = probe_health(engine)) {
      engine.sidecar_ready.store(true, std::memory_order_relaxed);
      engine.ocr_ready.store(reading->ocr, std::memory_order_relaxed);
      engine.set_engine_labels(reading->model_label, reading->runtime_label);
      engine.set_status_message(reading->message.empty() ? "Local OCR engine is ready" : reading->message);
      emit_ocr_status(*app, engine);
      return true;
    }
    // Whatever else may answer on this port later, it is not our server once ours has ended.
    if (!engine.sidecar_child.runs(server)) {
      failure += ": the server process has ended";
      break;
    }
    if (!engine.pause(attempt < timing.quick_probes ? timing.quick_pause : timing.slow_pause)) break;
  }
  declare_down(engine, std::move(failure));
  emit_ocr_status(*app, engine);
  return false;
}

Result<void> restart_sidecar(const host::AppHandlePtr& app, EngineState& engine) {
  StartOutcome started;
  {
    std::lock_guard lock(engine.lifecycle_mutex);
    end_child(engine.sidecar_child.take());
    declare_down(engine, "Restarting local OCR engine");
    started = start_locked(app, engine);
  }
  if (!started.server) {
    // Nothing of ours listens on the port, so nothing there is probed or sent images.
    emit_ocr_status(*app, engine);
    return fail(engine.status_message());
  }
  if (wait_until_ready(app, engine, *started.server) && engine.ocr_ready.load(std::memory_order_relaxed)) return {};
  return fail(engine.status_message());
}

void stop_sidecar(EngineState& engine) {
  engine.stopping.request();
  std::lock_guard lock(engine.lifecycle_mutex);
  end_child(engine.sidecar_child.take());
}

}  // namespace vx::sidecar
