#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vx::host {

// Which events the page listens to, as it told the host through "plugin:event|listen": the host
// sends an event to the page only while some listener of the page wants it.
class EventListeners {
 public:
  void listen(const std::string& event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    listeners_[event].insert(id);
  }
  void unlisten(const std::string& event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    it->second.erase(id);
    if (it->second.empty()) listeners_.erase(it);
  }
  bool wanted(std::string_view event) const {
    std::lock_guard lock(mutex_);
    return listeners_.contains(event);
  }
  // A new page starts with no listeners.
  void clear() {
    std::lock_guard lock(mutex_);
    listeners_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
};

}  // namespace vx::host
