#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "host/child_process.hpp"

// The OCR engine's process-wide state: three texts the user sees, the OCR server's port and
// process, and the readiness flags. It lives for the whole process and is never reset.
namespace vx::sidecar {

inline constexpr std::uint16_t kDefaultSidecarPort = 18930;

// Flags and the port are plain atomics read and written with relaxed order; only the setup task's
// exchange of SETUP_RUNNING needs more.
extern std::atomic<std::uint16_t> SIDECAR_PORT;
extern std::atomic<bool> VENV_READY;
extern std::atomic<bool> LAMA_READY;
extern std::atomic<bool> SIDECAR_READY;
extern std::atomic<bool> OCR_READY;
extern std::atomic<bool> SETUP_RUNNING;

// "http://127.0.0.1:" and the current port; no path, no trailing slash.
std::string base_url();
std::string health_url();

void set_status_message(std::string text);
// The status line, or "Local OCR status unavailable" once it has become unavailable.
std::string status_message();

// Replaces the model label, then the runtime label; each lock is released before the next is taken.
void set_engine_labels(std::string model_label, std::string runtime_label);
// Fall back to "PP-OCRv5 mobile" and "Local OCR" once unavailable.
std::string model_label();
std::string runtime_label();

// The slot of the running OCR server process.
class ChildSlot {
 public:
  // Puts `child` in the slot and gives back what was there.
  std::unique_ptr<host::ChildProcess> replace(std::unique_ptr<host::ChildProcess> child);
  std::unique_ptr<host::ChildProcess> take() { return replace(nullptr); }
  bool occupied() const;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<host::ChildProcess> child_;
};

ChildSlot& SIDECAR_CHILD();

}  // namespace vx::sidecar
