#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "host/app_handle.hpp"

// Progress of the engine's provisioning: sent to the window as "setup-progress" and logged as one
// "[setup] ..." info line.
namespace vx::sidecar {

inline constexpr const char* kSetupProgressEvent = "setup-progress";

struct SetupProgress {
  std::string phase;
  std::string message;
  std::uint8_t percent = 0;
  std::string state;
  std::optional<std::uint64_t> bytes_downloaded;
  std::optional<std::uint64_t> bytes_total;
  std::optional<std::string> detail;
};

// All seven members, in declaration order, absent values as null.
nlohmann::ordered_json to_json(const SetupProgress& progress);

// "[setup] <phase>: <message> (<percent>%, <state>)"
std::string setup_log_line(const SetupProgress& progress);

// Emits the record and logs it. A failed emission is ignored: provisioning never stops for it.
void emit_setup_progress(const host::AppHandlePtr& app, std::string_view phase, std::string_view message,
                         std::uint8_t percent, std::string_view state,
                         std::optional<std::uint64_t> bytes_downloaded = std::nullopt,
                         std::optional<std::uint64_t> bytes_total = std::nullopt,
                         std::optional<std::string> detail = std::nullopt);

void emit_setup_running(const host::AppHandlePtr& app, std::string_view phase, std::string_view message,
                        std::uint8_t percent);
void emit_setup_ready(const host::AppHandlePtr& app, std::string_view phase, std::string_view message);
void emit_setup_failed(const host::AppHandlePtr& app, std::string_view phase, std::string_view message,
                       std::string_view detail);

}  // namespace vx::sidecar
