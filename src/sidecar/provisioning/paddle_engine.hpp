#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"
#include "host/app_handle.hpp"
#include "sidecar/state/engine_state.hpp"

// The PaddleOCR server engine (the "paddle" provider): its packages in the OCR venv, the two
// PP-OCRv5 server model folders, and the check that PaddleOCR builds an engine from them.
namespace vx::sidecar {

// The tag of the PaddleOCR package set, written into paddle-deps.json.
inline constexpr const char* kPaddleDepsVersion = "paddleocr-server-20260501";
inline constexpr const char* kPaddleDetModel = "PP-OCRv5_server_det";
inline constexpr const char* kPaddleRecModel = "PP-OCRv5_server_rec";

// Whether models/ocr/<name> holds "inference.pdiparams" and "inference.yml" (presence only).
bool paddle_model_dir_complete(const host::AppHandle& app, std::string_view name);

// Installs and checks the packages (pip only when the import check fails or paddle-deps.json lacks
// its tag), the two model folders (both archives fetched, or reused from the downloads folder, and
// both unpacked again when either folder is incomplete), then builds one engine with `python`, the
// venv's interpreter. Sends "paddle" and "models" progress; reports no failure itself. Holds the
// provisioning lock.
Result<void> ensure_paddle_server_models(const host::AppHandlePtr& app, EngineState& engine,
                                         const std::filesystem::path& python);

}  // namespace vx::sidecar
