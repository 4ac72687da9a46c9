#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/child_process.hpp"
#include "sidecar/state/import_check_cache.hpp"
#include "sidecar/state/provisioning_settings.hpp"
#include "sidecar/support/guarded_text.hpp"

namespace vx::sidecar {

inline constexpr std::uint16_t kDefaultSidecarPort = 18930;

// What the program knows of a server it started: the process, the secret it was given and the
// provider it serves.
struct ServerPass {
  int id = 0;
  std::string token;
  std::string provider;
};

// The slot of the running OCR server process, with its pass and whether it has proved itself.
class ChildSlot {
 public:
  // Puts `child`, started with `pass`, in the slot and gives back the child that was there.
  std::unique_ptr<host::ChildProcess> replace(std::unique_ptr<host::ChildProcess> child, ServerPass pass = {});
  std::unique_ptr<host::ChildProcess> take() { return replace(nullptr); }
  bool occupied() const;
  // Whether the slot holds the child with this process id and that child has not ended.
  bool runs(int id);
  // The pass of the child in the slot while it has not ended; it stays in the slot.
  std::optional<ServerPass> running();
  // Records that the child with this process id answered with a valid proof; false when the slot
  // no longer holds it or it has ended.
  bool prove(int id);
  // The pass of the child in the slot while it runs and once it has proved itself: the only server
  // that recognition requests go to.
  std::optional<ServerPass> trusted();

 private:
  // Under the lock: whether a child is there and has not ended (reaped when it has).
  bool child_runs_locked();

  mutable std::mutex mutex_;
  std::unique_ptr<host::ChildProcess> child_;
  ServerPass pass_;
  bool proven_ = false;
};

// Set once, when the application ends: long waits end early and no new server starts.
class StopSignal {
 public:
  void request();
  bool requested() const { return requested_.load(); }
  // Waits `duration`; false when the stop came first (or had come before).
  bool wait_for(std::chrono::milliseconds duration);

 private:
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The pauses of the server's supervision. Tests shorten them or replace the waiting itself.
struct LifecycleTiming {
  // Health probes of the wait after a start; the first `quick_probes` failures are followed by
  // `quick_pause`, the later ones by `slow_pause`.
  int ready_probe_limit = 60;
  int quick_probes = 10;
  std::chrono::milliseconds quick_pause{500};
  std::chrono::milliseconds slow_pause{1000};
  // The health watch's sleep before each probe.
  std::chrono::milliseconds watch_interval{5000};
  // How long, in pauses of `slow_pause`, a recognition or a provider switch waits for a server that
  // says its engine is still loading, instead of restarting it.
  std::chrono::milliseconds loading_limit{300000};
  // When set, waits in place of the stop signal's wait (and gives false to end the waiting loop).
  std::function<bool(std::chrono::milliseconds)> pause;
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

  // Held around every change of the server process: take the old one, terminate and reap it,
  // start the next and store it. Lock order: after provisioning_mutex, never before it.
  std::mutex lifecycle_mutex;
  StopSignal stopping;
  LifecycleTiming timing;
  ImportCheckCache import_checks;

  // Where provisioning downloads from and which digests it pins; read from the environment when the
  // state is made. Tests point it at their own servers before running a flow.
  ProvisioningSettings settings = provisioning_settings_from_environment();

  // Waits as `timing` says; false when the application is ending (the wait was cut short).
  bool pause(std::chrono::milliseconds duration);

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
