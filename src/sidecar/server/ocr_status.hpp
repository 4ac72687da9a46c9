#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/app_handle.hpp"
#include "sidecar/state/engine_state.hpp"

// The engine's status record: the result of local_ocr_status and the payload of "local-ocr-status".
namespace vx::sidecar {

inline constexpr const char* kOcrStatusEvent = "local-ocr-status";

struct OcrStatus {
  bool ready = false;
  bool ocr_ready = false;
  std::string url;
  std::string message;
  std::string model;
  std::string runtime;
  std::string ocr_provider;
  std::string ocr_model_type;
  bool rapid_ready = false;
  bool paddle_ready = false;
  bool venv_ready = false;
  bool lama_ready = false;
};

// The twelve members in declaration order.
nlohmann::ordered_json to_json(const OcrStatus& status);

// Builds the record now. rapid_ready and paddle_ready need the engine's model files on disk and its
// packages importable by the venv's interpreter; the import answers are reused until the Python
// environment changes, and one check runs at a time however many callers ask. Never fails.
OcrStatus ocr_status(const host::AppHandle& app, EngineState& engine);

// Sends a fresh record as "local-ocr-status".
void emit_ocr_status(const host::AppHandle& app, EngineState& engine);

}  // namespace vx::sidecar
