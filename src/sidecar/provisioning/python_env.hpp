#pragma once

#include <chrono>
#include <filesystem>

#include "common/result.hpp"
#include "host/app_handle.hpp"
#include "sidecar/state/engine_state.hpp"

// The managed Python runtime and the OCR virtual environment with RapidOCR's packages.
namespace vx::sidecar {

// The tag of the OCR venv's package set, written into ocr-deps.json.
inline constexpr const char* kOcrDepsVersion = "rapidocr-ppocrv5-onnx-20260501";

// Brings the managed runtime and the OCR venv to a complete state, redoing only what is missing or
// broken, and gives the venv folder. Sends "runtime" and "venv" progress and sets `venv_ready` and
// the status line on its way; on failure it reports nothing itself (the caller does). Holds the
// provisioning lock; blocks for as long as the download, the venv creation and pip take.
Result<std::filesystem::path> ensure_python_env(const host::AppHandlePtr& app, EngineState& engine);

// Whether the venv folder is complete: both markers, its interpreter on Python 3.12, RapidOCR's
// packages importable, and the manifests folder beside the venv holding a matching ocr-deps.json.
// Starts up to two Python processes, each stopped and counted as failed at the time limit.
bool check_venv_ready(const std::filesystem::path& venv, std::chrono::milliseconds time_limit = kCheckTimeLimit);

// Whether manifests/ocr-deps.json reads as UTF-8 text that contains kOcrDepsVersion.
bool ocr_deps_manifest_matches(const host::AppHandle& app);

}  // namespace vx::sidecar
