#pragma once

#include <system_error>

#include "common/error.hpp"

namespace vx::host {

// The failure for an errno value, or for a code that a call returns the same way (posix_spawn,
// pthread_create).
inline Error errno_error(int code) { return os_error(std::error_code(code, std::system_category())); }

}  // namespace vx::host
