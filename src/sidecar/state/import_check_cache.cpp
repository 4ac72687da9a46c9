#include "sidecar/state/import_check_cache.hpp"

#include <exception>

namespace vx::sidecar {

bool ImportCheckCache::answer(std::string_view key, std::uint64_t generation, const std::function<bool()>& check) {
  std::promise<bool> mine;
  std::shared_future<bool> answer;
  bool runs_here = false;
  std::uint64_t stored_under = 0;
  {
    std::lock_guard lock(mutex_);
    // Only a newer generation drops the answers: a caller that read the generation before the
    // environment last changed takes (or stores) the current ones, which are no older than its own.
    if (generation > generation_) {
      // A check of the old generation that still runs answers only those who joined it.
      answers_.clear();
      generation_ = generation;
    }
    stored_under = generation_;
    auto found = answers_.find(key);
    if (found == answers_.end()) {
      found = answers_.emplace(std::string(key), mine.get_future().share()).first;
      runs_here = true;
    }
    answer = found->second;
  }
  if (runs_here) {
    try {
      mine.set_value(check());
    } catch (...) {
      // Whoever joined learns of the failure too, instead of waiting for ever.
      mine.set_exception(std::current_exception());
      std::lock_guard lock(mutex_);
      if (auto found = answers_.find(key); found != answers_.end() && generation_ == stored_under) {
        answers_.erase(found);
      }
      throw;
    }
  }
  return answer.get();
}

}  // namespace vx::sidecar
