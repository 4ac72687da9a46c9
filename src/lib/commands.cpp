#include "lib/commands.hpp"

namespace vx {

void register_commands(Dispatcher&) {}

}  // namespace vx
