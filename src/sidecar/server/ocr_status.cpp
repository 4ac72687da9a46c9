/*
 * Gathers the status record from three sources: the flags and labels held in the shared engine
 * state, the provider setting, and checks of model files and Python imports. Each value is read on
 * its own, so the record is no single snapshot when other threads change the state meanwhile. The
 * same record serves the direct query and the event.
 */
#include "sidecar/server/ocr_status.hpp"

#include "sidecar/provisioning/paddle_engine.hpp"
#include "sidecar/provisioning/python_checks.hpp"
#include "sidecar/provisioning/rapid_models.hpp"
#include "sidecar/state/engine_paths.hpp"
#include "sidecar/state/ocr_provider.hpp"

namespace vx::sidecar {

// ordered_json keeps insertion order, so the order of these lines is the order of the output.
nlohmann::ordered_json to_json(const OcrStatus& status) {
  nlohmann::ordered_json record;
  record["ready"] = status.ready;
  record["ocr_ready"] = status.ocr_ready;
  record["url"] = status.url;
  record["message"] = status.message;
  record["model"] = status.model;
  record["runtime"] = status.runtime;
  record["ocr_provider"] = status.ocr_provider;
  record["ocr_model_type"] = status.ocr_model_type;
  record["rapid_ready"] = status.rapid_ready;
  record["paddle_ready"] = status.paddle_ready;
  record["venv_ready"] = status.venv_ready;
  record["lama_ready"] = status.lama_ready;
  return record;
}

OcrStatus ocr_status(const host::AppHandle& app, EngineState& engine) {
  const path interpreter = venv_python_path(venv_dir(app));
  OcrStatus status;
  status.ocr_provider = read_provider(app);
  status.ready = engine.sidecar_ready.load(std::memory_order_relaxed);
  status.ocr_ready = engine.ocr_ready.load(std::memory_order_relaxed);
  status.url = engine.base_url();
  status.message = engine.status_message();
  status.model = engine.model_label();
  status.runtime = engine.runtime_label();
  // Any provider other than "paddle" reports "mobile".
  status.ocr_model_type = status.ocr_provider == "paddle" ? "server" : "mobile";
  // Read once before both checks, so a change made while one runs does not alter the number its
  // answer is asked under.
  const std::uint64_t generation = engine.environment_generation.load();
  const auto limit = engine.settings.check_time_limit;
  // The file check goes first because it is cheap; without the models no interpreter is started
  // and the flag stays false.
  if (rapid_models_ready(app)) {
    status.rapid_ready = engine.import_checks.answer(
        "rapid", generation, [&] { return python_check_passes(interpreter, kRapidImportCheck, limit); });
  }
  if (paddle_model_dir_complete(app, kPaddleDetModel) && paddle_model_dir_complete(app, kPaddleRecModel)) {
    status.paddle_ready = engine.import_checks.answer(
        "paddle", generation, [&] { return python_check_passes(interpreter, kPaddleImportCheck, limit); });
  }
  // Read after the import checks, so these two can be newer than the flags above.
  status.venv_ready = engine.venv_ready.load(std::memory_order_relaxed);
  status.lama_ready = engine.lama_ready.load(std::memory_order_relaxed);
  return status;
}

// Can block the caller while an import check runs.
void emit_ocr_status(const host::AppHandle& app, EngineState& engine) {
  app.emit(kOcrStatusEvent, to_json(ocr_status(app, engine)));
}

}  // namespace vx::sidecar
