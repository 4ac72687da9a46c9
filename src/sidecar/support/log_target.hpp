#pragma once

namespace vx::sidecar {

// The module path under which every diagnostic of the OCR engine is logged.
inline constexpr const char* kLogTarget = "vellumorix_desktop_beta_lib::sidecar";

}  // namespace vx::sidecar
