/*
 * Holds the process-wide state of the local OCR engine: port, readiness flags, three display texts
 * and the server's process. Flags and port are atomics, while texts and process sit behind
 * accessors, so callers on different threads need no lock of their own.
 */
#include "sidecar/engine_state.hpp"

#include <utility>

#include "sidecar/guarded_text.hpp"

namespace vx::sidecar {

// These have constant initialisers, so they are valid before any dynamic initialisation runs.
std::atomic<std::uint16_t> SIDECAR_PORT{kDefaultSidecarPort};
std::atomic<bool> VENV_READY{false};
std::atomic<bool> LAMA_READY{false};
std::atomic<bool> SIDECAR_READY{false};
std::atomic<bool> OCR_READY{false};
std::atomic<bool> SETUP_RUNNING{false};

namespace {

// Built on first use, so that no other static's initialisation order matters.
GuardedText& MODEL_LABEL() {
  static GuardedText text("PP-OCRv5 mobile", "PP-OCRv5 mobile");
  return text;
}

GuardedText& RUNTIME_LABEL() {
  static GuardedText text("RapidOCR via ONNXRuntime", "Local OCR");
  return text;
}

GuardedText& STATUS_MESSAGE() {
  static GuardedText text("Starting local OCR engine", "Local OCR status unavailable");
  return text;
}

}  // namespace

std::string base_url() {
  // The port is read on each call, so a URL kept by a caller does not follow a later port change.
  return "http://127.0.0.1:" + std::to_string(SIDECAR_PORT.load(std::memory_order_relaxed));
}

std::string health_url() { return base_url() + "/health"; }

void set_status_message(std::string text) { STATUS_MESSAGE().set(std::move(text)); }

std::string status_message() { return STATUS_MESSAGE().get(); }

void set_engine_labels(std::string model_label, std::string runtime_label) {
  // The labels are set one after the other, so a reader in between can see the new model with the
  // old runtime.
  MODEL_LABEL().set(std::move(model_label));
  RUNTIME_LABEL().set(std::move(runtime_label));
}

std::string model_label() { return MODEL_LABEL().get(); }

std::string runtime_label() { return RUNTIME_LABEL().get(); }

std::unique_ptr<host::ChildProcess> ChildSlot::replace(std::unique_ptr<host::ChildProcess> child) {
  std::lock_guard lock(mutex_);
  // The previous process leaves through the parameter, so if the caller drops it, its destructor
  // runs after the mutex is released.
  std::swap(child_, child);
  return child;
}

bool ChildSlot::occupied() const {
  std::lock_guard lock(mutex_);
  return child_ != nullptr;
}

ChildSlot& SIDECAR_CHILD() {
  static ChildSlot slot;
  return slot;
}

}  // namespace vx::sidecar
