#pragma once

#include "lib/app_state.hpp"
#include "lib/invoke_handler.hpp"

namespace vx {

// Registers the body of every command that the program has. A body that needs the application's
// state captures its part of `state` (the engine's commands take `state.engine`).
void register_commands(Dispatcher& dispatcher, const AppState& state);

}  // namespace vx
