#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/result.hpp"
#include "host/app_context.hpp"
#include "host/app_handle.hpp"
#include "host/plugin_commands.hpp"
#include "updater/update_service.hpp"

// The updater's plugin commands, "plugin:updater|check" and "plugin:updater|download_and_install",
// as bodies that take the call's JSON arguments and give its JSON result.
namespace vx {

// The event that carries a download's progress to the window, one DownloadEvent each:
// {"event": "Started", "data": {"contentLength": N or null}}, {"event": "Progress", "data":
// {"chunkLength": N}}, {"event": "Finished"}.
inline constexpr std::string_view kUpdateProgressEvent = "update-progress";

// The time a check gets when the call names none.
inline constexpr std::uint64_t kDefaultCheckTimeoutMs = 30'000;

// The service for the built-in configuration: its "updater" plugin settings and version, the
// target names for the package kind the program was packaged as, and the host's installer.
std::shared_ptr<updater::UpdateService> make_update_service(const host::AppConfiguration& config);

// check {timeout?: milliseconds}: null when no newer release is offered, else
// {"rid", "version", "currentVersion", "date", "body"}; rid names the update to download_and_install.
Result<nlohmann::ordered_json> updater_check(updater::UpdateService& service, const nlohmann::json& args);

// download_and_install {rid}: null once the update is installed; progress goes out as events.
Result<nlohmann::ordered_json> updater_download_and_install(updater::UpdateService& service,
                                                            const host::AppHandlePtr& handle,
                                                            const nlohmann::json& args);

nlohmann::ordered_json download_event_json(const updater::DownloadEvent& event);

// The two commands as plugin command bodies, for "plugin:updater|check" and
// "plugin:updater|download_and_install".
void add_update_commands(host::PluginCommands& commands, const std::shared_ptr<updater::UpdateService>& service);

}  // namespace vx
