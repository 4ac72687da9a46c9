#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "host/child_process.hpp"
#include "sidecar/guarded_text.hpp"
#include "sidecar/provisioning_settings.hpp"

namespace vx::sidecar {

inline constexpr std::uint16_t kDefaultSidecarPort = 18930;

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

// The OCR engine's state: three texts the user sees, the OCR server's port and process, and the
// readiness flags. The application creates one at start-up and hands it (as a shared pointer) to
// the engine's commands and tasks; it lives as long as they do and is never reset. Tests make
// their own.
class EngineState {
 public:
  // Flags and the port are plain atomics read and written with relaxed order; only the setup
  // task's exchange of setup_running needs more.
  std::atomic<std::uint16_t> sidecar_port{kDefaultSidecarPort};
  std::atomic<bool> venv_ready{false};
  std::atomic<bool> lama_ready{false};
  std::atomic<bool> sidecar_ready{false};
  std::atomic<bool> ocr_ready{false};
  std::atomic<bool> setup_running{false};
  ChildSlot sidecar_child;

  // Held by every provisioning flow (runtime, venv, models, PaddleOCR, LaMa) for its whole run, so
  // two flows never share a partial download, an ".extract-" folder or a pip run in the venv. Take
  // it through ProvisioningLock. Lock order: this before the server lifecycle lock, never after.
  std::mutex provisioning_mutex;
  // Incremented whenever provisioning, install_lama or a provider switch has run (finished or
  // failed), so anything that caches facts about the Python environment forgets them.
  std::atomic<std::uint64_t> environment_generation{0};

  // Where provisioning downloads from and which digests it pins; read from the environment when the
  // state is made. Tests point it at their own servers before running a flow.
  ProvisioningSettings settings = provisioning_settings_from_environment();

  // "http://127.0.0.1:" and the current port; no path, no trailing slash.
  std::string base_url() const;
  std::string health_url() const;

  void set_status_message(std::string text);
  // The status line, or "Local OCR status unavailable" once it has become unavailable.
  std::string status_message() const;

  // Replaces the model label, then the runtime label; each lock is released before the next is
  // taken.
  void set_engine_labels(std::string model_label, std::string runtime_label);
  // Fall back to "PP-OCRv5 mobile" and "Local OCR" once unavailable.
  std::string model_label() const;
  std::string runtime_label() const;

 private:
  GuardedText model_label_{"PP-OCRv5 mobile", "PP-OCRv5 mobile"};
  GuardedText runtime_label_{"RapidOCR via ONNXRuntime", "Local OCR"};
  GuardedText status_message_{"Starting local OCR engine", "Local OCR status unavailable"};
};

}  // namespace vx::sidecar
