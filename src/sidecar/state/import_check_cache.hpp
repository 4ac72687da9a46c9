#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vx::sidecar {

// Answers of the engines' import checks (a Python process each) for one state of the Python
// environment, so the status report, asked every few seconds, does not start them again and again.
// The answers are dropped when the environment's generation changes (provisioning, the eraser's
// install or a provider switch ran).
class ImportCheckCache {
 public:
  // The stored answer for `key` under `generation`; otherwise runs `check` and stores its answer.
  // One check runs at a time: a caller that arrives meanwhile waits and then takes the answer it
  // left, so overlapping status requests never pile up processes.
  bool answer(std::string_view key, std::uint64_t generation, const std::function<bool()>& check);

 private:
  std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::map<std::string, bool, std::less<>> answers_;
};

}  // namespace vx::sidecar
