#pragma once

#include <string>
#include <system_error>

namespace vx::sidecar {

// An operating-system error as the engine's texts show it: the system's description followed by
// " (os error N)".
std::string fs_error_text(const std::error_code& error);

}  // namespace vx::sidecar
