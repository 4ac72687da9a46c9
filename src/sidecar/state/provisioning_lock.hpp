#pragma once

#include "sidecar/state/engine_state.hpp"

namespace vx::sidecar {

// Holds the engine's provisioning lock for its scope. Every provisioning flow takes one, and so may a
// caller that strings several flows into one step (a provider switch): on a thread that already
// holds the lock, a further guard takes nothing, so flows nest freely. When the outermost guard
// ends, the Python environment may have changed, so it advances `environment_generation` before it
// lets the next flow in. Lock order: this lock first, the server lifecycle lock after it.
class ProvisioningLock {
 public:
  explicit ProvisioningLock(EngineState& engine);
  ~ProvisioningLock();
  ProvisioningLock(const ProvisioningLock&) = delete;
  ProvisioningLock& operator=(const ProvisioningLock&) = delete;

 private:
  EngineState& engine_;
  bool outermost_;
};

}  // namespace vx::sidecar
