/*
 * Makes a plain mutex nestable per thread by remembering which engines the current thread has
 * already locked.
 */
#include "sidecar/state/provisioning_lock.hpp"

#include <algorithm>
#include <vector>

namespace vx::sidecar {
namespace {

// The engines whose provisioning lock this thread holds.
thread_local std::vector<const EngineState*> held_by_this_thread;

}  // namespace

ProvisioningLock::ProvisioningLock(EngineState& engine)
    : engine_(engine), outermost_(std::ranges::find(held_by_this_thread, &engine) == held_by_this_thread.end()) {
  // Locking again would be undefined, as `std::mutex` is not recursive.
  if (!outermost_) return;
  engine_.provisioning_mutex.lock();
  held_by_this_thread.push_back(&engine_);
}

ProvisioningLock::~ProvisioningLock() {
  if (!outermost_) return;
  // Advanced while the mutex is still held, so the next flow starts with the new generation.
  engine_.environment_generation.fetch_add(1);
  std::erase(held_by_this_thread, &engine_);
  engine_.provisioning_mutex.unlock();
}

}  // namespace vx::sidecar
