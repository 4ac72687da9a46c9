#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.hpp"
#include "host/app_handle.hpp"
#include "sidecar/state/engine_state.hpp"

// The PP-OCRv5 mobile ONNX models of RapidOCR (the "rapid" provider) and the check that the OCR
// venv builds a RapidOCR engine from them.
namespace vx::sidecar {

// Whether the three installed model files have exactly their sizes. Three metadata reads.
bool rapid_models_ready(const host::AppHandle& app);

// Puts the three models in place, from the copies shipped in the sidecar folder when all three are
// there complete, else by download (only the missing files are transferred), and writes
// rapid-ocr-models.json. Sends "models" progress. Holds the provisioning lock.
Result<void> ensure_rapid_models(const host::AppHandlePtr& app, EngineState& engine);

// Builds a RapidOCR engine from the installed models with the venv's interpreter, in a process of
// its own; fails with the end of its error output. A model file that the failed probe's output
// names is removed, so that the next ensure_rapid_models fetches it again. Holds the provisioning
// lock.
Result<void> verify_rapid_engine(const host::AppHandlePtr& app, EngineState& engine,
                                 const std::filesystem::path& interpreter);

}  // namespace vx::sidecar
