#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// The update plugin's settings, fixed when the program is built, and the marker through which the
// packaging step records the kind of package the program ships in.
namespace vx::config {

// The address path every installation asks on the update host.
inline constexpr std::string_view kUpdateManifestPath = "/vellumorix/desktop-beta/latest.json";

// The "updater" entry of the plugin settings with the build's values (the CMake cache variables
// VX_UPDATER_ENDPOINT_HOST and VX_UPDATER_PUBKEY).
nlohmann::json updater_plugin_settings();

// The entry for a given host and key: {"endpoints": ["https://<host>/vellumorix/desktop-beta/latest.json"],
// "pubkey": <key>, "windows": {"installMode": "passive"}}. Without a host there is no endpoint, so
// a check fails with the no-endpoints text; without a key "pubkey" is empty and no update is
// installed.
nlohmann::json updater_plugin_settings(std::string_view endpoint_host, std::string_view pubkey);

// The three letters the packaging step wrote into the program's marker ("DEB" in the Debian
// package, see tools/mark_package_kind.sh); "???" in a program that was never packaged.
std::string package_kind_marker();

}  // namespace vx::config
