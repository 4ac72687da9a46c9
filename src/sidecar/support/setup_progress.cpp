/*
 * Turns each provisioning step into a record that goes to the window as a JSON event and to the
 * log as one line. The running, ready and failed variants only fix some of the values and hand
 * over to emit_setup_progress. That function builds the record, tries to emit it and then logs it,
 * whatever came of the emission.
 */
#include "sidecar/support/setup_progress.hpp"

#include "common/log.hpp"
#include "sidecar/support/log_target.hpp"

namespace vx::sidecar {

nlohmann::ordered_json to_json(const SetupProgress& progress) {
  nlohmann::ordered_json json;
  json["phase"] = progress.phase;
  json["message"] = progress.message;
  json["percent"] = progress.percent;
  json["state"] = progress.state;
  // Both branches of the conditional need a common type, so the value is wrapped in a json, to
  // which nullptr converts as JSON null. The key is therefore present even when the value is
  // absent.
  json["bytes_downloaded"] = progress.bytes_downloaded ? nlohmann::ordered_json(*progress.bytes_downloaded) : nullptr;
  json["bytes_total"] = progress.bytes_total ? nlohmann::ordered_json(*progress.bytes_total) : nullptr;
  json["detail"] = progress.detail ? nlohmann::ordered_json(*progress.detail) : nullptr;
  return json;
}

std::string setup_log_line(const SetupProgress& progress) {
  // The 8-bit percent is promoted to int by to_string, so it prints as a number and not as a
  // character.
  return "[setup] " + progress.phase + ": " + progress.message + " (" + std::to_string(progress.percent) + "%, " +
         progress.state + ")";
}

void emit_setup_progress(const host::AppHandlePtr& app, std::string_view phase, std::string_view message,
                         std::uint8_t percent, std::string_view state, std::optional<std::uint64_t> bytes_downloaded,
                         std::optional<std::uint64_t> bytes_total, std::optional<std::string> detail) {
  SetupProgress progress{std::string(phase), std::string(message), percent,          std::string(state),
                         bytes_downloaded,   bytes_total,          std::move(detail)};
  try {
    app->emit(kSetupProgressEvent, to_json(progress));
  } catch (...) {
    // The window may be gone or not listening; the log line below still records the step.
  }
  log::info(kLogTarget, setup_log_line(progress));
}

void emit_setup_running(const host::AppHandlePtr& app, std::string_view phase, std::string_view message,
                        std::uint8_t percent) {
  emit_setup_progress(app, phase, message, percent, "running");
}

void emit_setup_ready(const host::AppHandlePtr& app, std::string_view phase, std::string_view message) {
  emit_setup_progress(app, phase, message, 100, "ready");
}

void emit_setup_failed(const host::AppHandlePtr& app, std::string_view phase, std::string_view message,
                       std::string_view detail) {
  // The byte counts are spelled out as absent only to reach the detail, the last parameter.
  emit_setup_progress(app, phase, message, 0, "failed", std::nullopt, std::nullopt, std::string(detail));
}

}  // namespace vx::sidecar
