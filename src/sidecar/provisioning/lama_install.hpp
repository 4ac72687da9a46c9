#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.hpp"
#include "host/app_handle.hpp"
#include "sidecar/state/engine_state.hpp"

// Precise erasure: PyTorch in the OCR venv and the LaMa model file "big-lama.pt".
namespace vx::sidecar {

// The exact byte length of a complete big-lama.pt.
inline constexpr std::uint64_t kLamaModelBytes = 205'669'692;

// Whether the eraser is usable with `python`, the venv's interpreter: the model file has exactly its
// length (and its pinned SHA-256, when one is set) and PyTorch imports. Never fails.
bool check_lama_ready(const host::AppHandle& app, const EngineState& engine, const std::filesystem::path& python);

enum class LamaInstall {
  AlreadyReady,  // nothing was done and nothing sent
  Installed,     // this call installed it; the caller announces the new engine status
};

// The install_lama command: installs PyTorch (pip only when it does not import yet) and the model
// into the ready OCR venv, with "lama" progress and a "failed" record for each failure after the
// start, then sets `lama_ready`. A call that arrives while another install runs waits for it and
// then finds the eraser ready. Holds the provisioning lock while it works.
Result<LamaInstall> install_lama(const host::AppHandlePtr& app, EngineState& engine);

}  // namespace vx::sidecar
