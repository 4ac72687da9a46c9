#include "config/updater_settings.hpp"

#include <cstddef>

namespace vx::config {
namespace {

// The marker the packaging step looks for, followed by the three letters it overwrites. Writable
// and read through volatile accesses, so the compiler keeps it in the program as it is and never
// folds the letters into their reader.
#define VX_PACKAGE_KIND_TAG "VELLUMORIX-PACKAGE-KIND="
[[gnu::used]] volatile char package_kind_marker_text[] = VX_PACKAGE_KIND_TAG "???";
constexpr std::size_t kTagLength = sizeof(VX_PACKAGE_KIND_TAG) - 1;
#undef VX_PACKAGE_KIND_TAG
constexpr std::size_t kCodeLength = 3;

}  // namespace

nlohmann::json updater_plugin_settings() {
  // Set by the build for this file alone (config/CMakeLists.txt).
  return updater_plugin_settings(VX_UPDATER_ENDPOINT_HOST, VX_UPDATER_PUBKEY);
}

nlohmann::json updater_plugin_settings(std::string_view endpoint_host, std::string_view pubkey) {
  nlohmann::json endpoints = nlohmann::json::array();
  if (!endpoint_host.empty())
    endpoints.push_back("https://" + std::string(endpoint_host) + std::string(kUpdateManifestPath));
  return nlohmann::json{
      {"endpoints", std::move(endpoints)}, {"pubkey", std::string(pubkey)}, {"windows", {{"installMode", "passive"}}}};
}

std::string package_kind_marker() {
  std::string code;
  for (std::size_t i = 0; i < kCodeLength; ++i) code += package_kind_marker_text[kTagLength + i];
  return code;
}

}  // namespace vx::config
