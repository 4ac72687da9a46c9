#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/result.hpp"

namespace vx::host {

// Runs `body` on a new thread with the given name and stack size reserved at creation, and waits
// for it to end. Fails with the system's description when the thread cannot be created.
Result<void> run_on_named_thread(const std::string& name, std::size_t stack_bytes, std::function<void()> body);

}  // namespace vx::host
