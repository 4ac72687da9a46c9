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
#include "sidecar/server/server_credential.hpp"
#include "sidecar/state/engine_paths.hpp"
#include "sidecar/state/ocr_provider.hpp"
#include "sidecar/support/log_target.hpp"
#include "sidecar/support/output_pump.hpp"

namespace vx::sidecar {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kDidNotStart = "Local OCR sidecar did not start";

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

void fail_start(EngineState& engine, const std::string& why) {
  declare_down(engine, "Failed to start local OCR sidecar: " + why);
  log::error(kLogTarget, engine.status_message());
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
  if (auto running = engine.sidecar_child.running()) return {std::move(running)};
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
  auto token = new_server_token();
  if (!token) {
    fail_start(engine, token.error().message);
    return {};
  }
  const path python = venv_python_path(venv);
  const std::string provider = read_provider(*app);
  engine.set_status_message("Starting local OCR engine on port " + std::to_string(port));
  log::info(kLogTarget, "Starting local OCR sidecar from " + script.string() + " using " + python.string() + " on " +
                            std::to_string(port) + " with provider " + provider);

  // The token travels in the environment only: the command line is readable by every user.
  host::ChildSpec spec{.program = python,
                       .args = {script.string()},
                       .env = server_environment(*app, port, provider, *token),
                       .working_dir = dir,
                       .stdout_mode = host::ChildOutput::Pipe,
                       .stderr_mode = host::ChildOutput::Pipe,
                       .die_with_parent = true};
  auto child = host::spawn_child(spec);
  if (!child) {
    fail_start(engine, child.error().message);
    return {};
  }
  bool pumped = start_output_pump("stdout", (*child)->take_stdout());
  pumped = start_output_pump("stderr", (*child)->take_stderr()) && pumped;
  if (!pumped) {
    // Unread output would stall the server once a pipe is full: end it instead of keeping it.
    end_child(std::move(*child));
    fail_start(engine, "cannot start its output readers");
    return {};
  }
  ServerPass pass{.id = (*child)->id(), .token = std::move(*token), .provider = provider};
  engine.sidecar_child.replace(std::move(*child), pass);
  return {std::move(pass)};
}

HealthProbe probe_server(EngineState& engine, const ServerPass& server) {
  if (!engine.sidecar_child.runs(server.id)) return {};
  auto nonce = new_probe_nonce();
  if (!nonce) return {ServerHealth::Unhealthy, {}};
  auto reply = http_get(engine.health_url(), kHealthTimeout, kHealthReplyLimit, {{std::string(kNonceHeader), *nonce}});
  // Refused while the process runs: it has not opened its port yet. A timeout is no such excuse.
  if (!reply) return {reply.error().kind == ErrorKind::Network ? ServerHealth::Loading : ServerHealth::Unhealthy, {}};
  // Whatever answers without the proof is not the server we started, whatever it says.
  auto proof = reply->header(kProofHeader);
  if (!proof || !proof_matches(server.token, *nonce, *proof)) return {ServerHealth::Unproven, {}};
  if (reply->status == 503) return {ServerHealth::Loading, {}};
  if (reply->status < 200 || reply->status > 299) return {ServerHealth::Unhealthy, {}};
  auto answer = nlohmann::json::parse(reply->body, nullptr, false);
  if (answer.is_discarded()) return {ServerHealth::Unhealthy, {}};
  // A server that has been replaced or has ended meanwhile is not vouched for.
  if (!engine.sidecar_child.prove(server.id)) return {};
  return {ServerHealth::Healthy, read_health(answer)};
}

void adopt(const host::AppHandlePtr& app, EngineState& engine, const HealthReading& reading) {
  engine.sidecar_ready.store(true, std::memory_order_relaxed);
  engine.ocr_ready.store(reading.ocr, std::memory_order_relaxed);
  engine.set_engine_labels(reading.model_label, reading.runtime_label);
  engine.set_status_message(reading.message.empty() ? "Local OCR engine is ready" : reading.message);
  emit_ocr_status(*app, engine);
}

struct WaitEnd {
  HealthProbe last;
  milliseconds waited{0};
};

// The probes after a start: until healthy, the probe limit, the server's end or the application's.
WaitEnd probe_until_ready(EngineState& engine, const ServerPass& server) {
  const LifecycleTiming& timing = engine.timing;
  WaitEnd end;
  for (int attempt = 0; attempt < timing.ready_probe_limit; ++attempt) {
    end.last = probe_server(engine, server);
    if (end.last.health == ServerHealth::Healthy || end.last.health == ServerHealth::NotRunning) break;
    const milliseconds pause = attempt < timing.quick_probes ? timing.quick_pause : timing.slow_pause;
    if (!engine.pause(pause)) break;
    end.waited += pause;
  }
  return end;
}

// Goes on probing while the server says it is loading, until `end.waited` reaches the loading limit.
void wait_out_loading(EngineState& engine, const ServerPass& server, WaitEnd& end) {
  const LifecycleTiming& timing = engine.timing;
  while (end.last.health == ServerHealth::Loading && end.waited < timing.loading_limit) {
    if (!engine.pause(timing.slow_pause)) break;
    end.waited += timing.slow_pause;
    end.last = probe_server(engine, server);
  }
}

// The wait after every start, the first one and a restart's alike: the probes, then as long as the
// server says it is loading (a slow machine loading its engine), up to the loading limit.
HealthProbe wait_for_start(EngineState& engine, const ServerPass& server) {
  WaitEnd end = probe_until_ready(engine, server);
  wait_out_loading(engine, server, end);
  return end.last;
}

bool give_up(const host::AppHandlePtr& app, EngineState& engine) {
  declare_down(engine, std::string(kDidNotStart));
  emit_ocr_status(*app, engine);
  return false;
}

// Ends a wait: adopts a healthy reading, or declares the server down with the reason in the log.
bool finish_wait(const host::AppHandlePtr& app, EngineState& engine, const HealthProbe& last) {
  if (last.health == ServerHealth::Healthy) {
    adopt(app, engine, last.reading);
    return true;
  }
  const char* why = nullptr;
  switch (last.health) {
    case ServerHealth::NotRunning: why = "the server process has ended"; break;
    case ServerHealth::Loading: why = "it was still starting or loading its engine"; break;
    case ServerHealth::Unproven: why = "what answered on its port could not prove it is the server started"; break;
    default: break;
  }
  // A wait cut short because the application is ending is no news.
  if (why != nullptr && !engine.stopping.requested()) log::warn(kLogTarget, std::string(kDidNotStart) + ": " + why);
  return give_up(app, engine);
}

}  // namespace

EnvPairs server_environment(const host::AppHandle& app, std::uint16_t port, const std::string& provider,
                            const std::string& token) {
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
      {std::string(kServerTokenVariable), token},
  };
}

StartOutcome start_sidecar(const host::AppHandlePtr& app, EngineState& engine) {
  std::lock_guard lock(engine.lifecycle_mutex);
  return start_locked(app, engine);
}

HealthProbe probe_health(EngineState& engine) {
  auto server = engine.sidecar_child.running();
  if (!server) return {};
  return probe_server(engine, *server);
}

bool wait_until_ready(const host::AppHandlePtr& app, EngineState& engine, const std::optional<ServerPass>& server) {
  // With no server of ours, whatever listens on the port is not asked: the start logged why.
  if (!server) return give_up(app, engine);
  return finish_wait(app, engine, wait_for_start(engine, *server));
}

bool wait_for_loading_server(const host::AppHandlePtr& app, EngineState& engine, std::string_view provider) {
  auto server = engine.sidecar_child.running();
  if (!server || (!provider.empty() && server->provider != provider)) return false;
  WaitEnd end{probe_server(engine, *server)};
  if (end.last.health != ServerHealth::Loading) return false;
  log::info(kLogTarget, "Waiting for the local OCR sidecar to load its engine");
  wait_out_loading(engine, *server, end);
  if (end.last.health != ServerHealth::Healthy || !end.last.reading.ocr) return false;
  adopt(app, engine, end.last.reading);
  return true;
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
    give_up(app, engine);
    return fail(engine.status_message());
  }
  if (finish_wait(app, engine, wait_for_start(engine, *started.server)) &&
      engine.ocr_ready.load(std::memory_order_relaxed)) {
    return {};
  }
  return fail(engine.status_message());
}

void stop_sidecar(EngineState& engine) {
  engine.stopping.request();
  std::lock_guard lock(engine.lifecycle_mutex);
  end_child(engine.sidecar_child.take());
}

}  // namespace vx::sidecar
