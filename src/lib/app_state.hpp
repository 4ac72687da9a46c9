#pragma once

#include <memory>

#include "sidecar/state/engine_state.hpp"

namespace vx {

// What the application owns for the life of the process: created once by `run`, and handed to
// the command registration and the setup hook, which give each command body and task the parts
// it needs (as shared pointers, so a task may outlive the call that started it). Tests make a
// fresh one each.
struct AppState {
  std::shared_ptr<sidecar::EngineState> engine = std::make_shared<sidecar::EngineState>();
};

}  // namespace vx
