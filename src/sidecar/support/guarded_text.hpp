#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace vx::sidecar {

// A text behind its own mutex that becomes unavailable for good when an update fails while the
// lock is held: a half-made change is never shown, readers get the fallback, and later updates are
// refused.
class GuardedText {
 public:
  GuardedText(std::string initial, std::string fallback) : value_(std::move(initial)), fallback_(std::move(fallback)) {}

  // Runs `change` on the text under the lock. If it throws, the text is marked unavailable and the
  // exception goes on to the caller. Does nothing once the text is unavailable.
  template <class Change>
  void update(Change&& change) {
    std::lock_guard lock(mutex_);
    if (unavailable_) return;
    try {
      std::forward<Change>(change)(value_);
    } catch (...) {
      unavailable_ = true;
      throw;
    }
  }

  void set(std::string text) {
    update([&](std::string& value) { value = std::move(text); });
  }

  std::string get() const {
    std::lock_guard lock(mutex_);
    return unavailable_ ? fallback_ : value_;
  }

 private:
  mutable std::mutex mutex_;
  std::string value_;
  const std::string fallback_;
  bool unavailable_ = false;
};

}  // namespace vx::sidecar
