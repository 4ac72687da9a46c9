#include "sidecar/state/import_check_cache.hpp"

namespace vx::sidecar {

bool ImportCheckCache::answer(std::string_view key, std::uint64_t generation, const std::function<bool()>& check) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) {
    answers_.clear();
    generation_ = generation;
  }
  if (auto found = answers_.find(key); found != answers_.end()) return found->second;
  bool passed = check();
  answers_.emplace(std::string(key), passed);
  return passed;
}

}  // namespace vx::sidecar
