#pragma once

#include <cstdint>
#include <deque>
#include <iterator>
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
// An event the page has not listened to yet is kept (the newest few of each name) and given to its
// first listener: work that starts with the program, such as the engine's setup, reports before the
// page has loaded, and a step that failed then must still show.
class EventListeners {
 public:
  static constexpr std::size_t kMaxKeptPerEvent = 256;

  // Gives the payloads kept for the event, oldest first, when this is its first listener since the
  // page started.
  std::vector<nlohmann::ordered_json> listen(const std::string& event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    listeners_[event].insert(id);
    heard_.insert(event);
    auto kept = kept_.find(event);
    if (kept == kept_.end()) return {};
    std::vector<nlohmann::ordered_json> early(std::make_move_iterator(kept->second.begin()),
                                              std::make_move_iterator(kept->second.end()));
    kept_.erase(kept);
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
  // Whether the page wants the event now; when nothing has listened to it yet, keeps it, dropping
  // the oldest of its name once the limit is reached (the last steps tell how things stand).
  bool wanted_or_kept(std::string_view event, const nlohmann::ordered_json& payload) {
    std::lock_guard lock(mutex_);
    if (listeners_.contains(event)) return true;
    if (heard_.contains(event)) return false;
    auto kept = kept_.find(event);
    if (kept == kept_.end()) kept = kept_.emplace(std::string(event), std::deque<nlohmann::ordered_json>()).first;
    if (kept->second.size() == kMaxKeptPerEvent) kept->second.pop_front();
    kept->second.push_back(payload);
    return false;
  }
  // A page has loaded: it starts with no listeners. What was kept for an earlier page is dropped;
  // the first page gets what was emitted before it loaded.
  void page_loaded() {
    std::lock_guard lock(mutex_);
    if (page_seen_) kept_.clear();
    page_seen_ = true;
    listeners_.clear();
    heard_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
  std::set<std::string, std::less<>> heard_;
  std::map<std::string, std::deque<nlohmann::ordered_json>, std::less<>> kept_;
  bool page_seen_ = false;
};

}  // namespace vx::host
