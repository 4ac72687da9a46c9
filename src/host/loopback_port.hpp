#pragma once

#include <cstdint>

#include "common/result.hpp"

namespace vx::host {

// A TCP port on 127.0.0.1 that was free a moment ago: the system picks it for a listener that is
// closed again at once, so another process may still take it before it is used.
Result<std::uint16_t> pick_free_loopback_port();

}  // namespace vx::host
