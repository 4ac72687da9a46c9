#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::host {

// Which events the page listens to, as it told the host through "plugin:event|listen": the host
// sends an event to the page only while some listener of the page wants it.
//
// An event the page has not listened to yet is kept (a bounded number) and given to its first
// listener: work that starts with the program, such as the engine's setup, reports before the
// page has loaded, and a step that failed then must still show.
class EventListeners {
 public:
  static constexpr std::size_t kMaxKept = 256;

  // Gives the payloads kept for the event when this is its first listener since the page started.
  std::vector<nlohmann::ordered_json> listen(const std::string& event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    listeners_[event].insert(id);
    heard_.insert(event);
    std::vector<nlohmann::ordered_json> early;
    for (auto it = kept_.begin(); it != kept_.end();) {
      if (it->first == event) {
        early.push_back(std::move(it->second));
        it = kept_.erase(it);
      } else {
        ++it;
      }
    }
    return early;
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
  // Whether the page wants the event now; when nothing has listened to it yet, keeps it.
  bool wanted_or_kept(std::string_view event, const nlohmann::ordered_json& payload) {
    std::lock_guard lock(mutex_);
    if (listeners_.contains(event)) return true;
    if (!heard_.contains(event) && kept_.size() < kMaxKept) kept_.emplace_back(std::string(event), payload);
    return false;
  }
  // A new page starts with no listeners.
  void clear() {
    std::lock_guard lock(mutex_);
    listeners_.clear();
    heard_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
  std::set<std::string, std::less<>> heard_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> kept_;
};

}  // namespace vx::host
