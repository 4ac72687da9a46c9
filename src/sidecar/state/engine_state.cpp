/*
 * Guards the server process slot and the stop signal with a mutex each, and composes the server's
 * URLs from the current port. Queries on the slot ask the process itself whether it has ended, so
 * an occupied slot may still count as not running. A pass becomes trusted only after `replace` has
 * stored it and `prove` has confirmed the same process.
 */
#include "sidecar/state/engine_state.hpp"

#include <utility>

namespace vx::sidecar {

std::unique_ptr<host::ChildProcess> ChildSlot::replace(std::unique_ptr<host::ChildProcess> child, ServerPass pass) {
  std::lock_guard lock(mutex_);
  std::swap(child_, child);
  pass_ = std::move(pass);
  // Proof belongs to one process: a new child starts without it, even when its predecessor had
  // proved itself.
  proven_ = false;
  return child;
}

bool ChildSlot::occupied() const {
  std::lock_guard lock(mutex_);
  return child_ != nullptr;
}

void StopSignal::request() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex although it is atomic: a waiter that has tested the flag but not yet
    // gone to sleep would otherwise miss the notification and wait out its full duration.
    requested_.store(true);
  }
  changed_.notify_all();
}

bool StopSignal::wait_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [this] { return requested_.load(); });
}

bool EngineState::pause(std::chrono::milliseconds duration) {
  // A replacement wait need not know of the stop signal, so that is asked separately afterwards.
  if (timing.pause) return timing.pause(duration) && !stopping.requested();
  return stopping.wait_for(duration);
}

bool ChildSlot::child_runs_locked() { return child_ != nullptr && !child_->try_wait().has_value(); }

std::optional<ServerPass> ChildSlot::running() {
  std::lock_guard lock(mutex_);
  if (!child_runs_locked()) return std::nullopt;
  return pass_;
}

bool ChildSlot::runs(int id) {
  std::lock_guard lock(mutex_);
  return child_runs_locked() && child_->id() == id;
}

bool ChildSlot::prove(int id) {
  std::lock_guard lock(mutex_);
  // The slot may have been refilled since the caller learned this id, and an answer from the
  // former child must not vouch for the new one.
  if (!child_runs_locked() || child_->id() != id) return false;
  proven_ = true;
  return true;
}

std::optional<ServerPass> ChildSlot::trusted() {
  std::lock_guard lock(mutex_);
  if (!child_runs_locked() || !proven_) return std::nullopt;
  return pass_;
}

std::string EngineState::base_url() const {
  return "http://127.0.0.1:" + std::to_string(sidecar_port.load(std::memory_order_relaxed));
}

std::string EngineState::health_url() const { return base_url() + "/health"; }

void EngineState::set_status_message(std::string text) { status_message_.set(std::move(text)); }

std::string EngineState::status_message() const { return status_message_.get(); }

void EngineState::set_engine_labels(std::string model_label, std::string runtime_label) {
  model_label_.set(std::move(model_label));
  runtime_label_.set(std::move(runtime_label));
}

std::string EngineState::model_label() const { return model_label_.get(); }

std::string EngineState::runtime_label() const { return runtime_label_.get(); }

}  // namespace vx::sidecar
