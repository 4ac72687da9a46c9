#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace vx::testing {

// Caps the size of files this process writes while it lives, so that a write fails part-way with
// "File too large"; the signal that would end the process instead is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes) {
    getrlimit(RLIMIT_FSIZE, &original_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = original_;
    small.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &original_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool active() const { return active_; }

 private:
  rlimit original_{};
  void (*old_handler_)(int) = nullptr;
  bool active_ = false;
};

}  // namespace vx::testing
