#pragma once

#include "lib/invoke_handler.hpp"

namespace vx {

// Registers the body of every command that the program has.
void register_commands(Dispatcher& dispatcher);

}  // namespace vx
