#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vx::sidecar {

// Answers of the engines' import checks (a Python process each) for one state of the Python
// environment, so the status report, asked every few seconds, does not start them again and again.
// The answers are dropped when the environment's generation advances (provisioning, the eraser's
// install or a provider switch ran); a caller still holding an older generation gets the current ones.
class ImportCheckCache {
 public:
  // The stored answer for `key` under `generation`; otherwise runs `check` and stores its answer.
  // A caller that arrives while the check of its key runs joins it and takes its answer, so
  // overlapping status requests never pile up processes; the check's own time limit bounds that
  // wait. No lock is held while a check runs, so other keys answer meanwhile.
  bool answer(std::string_view key, std::uint64_t generation, const std::function<bool()>& check);

 private:
  std::mutex mutex_;
  std::uint64_t generation_ = 0;
  // Every answer is a future: a check still running is one that is not ready yet.
  std::map<std::string, std::shared_future<bool>, std::less<>> answers_;
};

}  // namespace vx::sidecar
