/*
 * Reads updater settings from JSON and checks the endpoint list. Reading is lenient: missing or
 * wrongly typed entries are skipped and leave their defaults. The check is strict: an empty list
 * or a single non-HTTPS endpoint refuses the whole list.
 */
#include "updater/update_settings.hpp"

#include <algorithm>

#include "updater/failures.hpp"

namespace vx::updater {

UpdateSettings read_update_settings(const nlohmann::json& entry) {
  UpdateSettings settings;
  if (!entry.is_object()) return settings;
  if (auto endpoints = entry.find("endpoints"); endpoints != entry.end() && endpoints->is_array()) {
    for (const auto& endpoint : *endpoints) {
      if (endpoint.is_string()) settings.endpoints.push_back(endpoint.get<std::string>());
    }
  }
  if (auto pubkey = entry.find("pubkey"); pubkey != entry.end() && pubkey->is_string()) {
    settings.pubkey = pubkey->get<std::string>();
  }
  return settings;
}

Result<void> check_endpoints(const std::vector<std::string>& endpoints) {
  if (endpoints.empty()) return failures::no_endpoints();
  if (!std::ranges::all_of(endpoints, is_https_url)) return failures::insecure_endpoint();
  return {};
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  // The bare scheme with nothing after it is refused.
  if (url.size() <= kScheme.size()) return false;
  return std::ranges::equal(url.substr(0, kScheme.size()), kScheme,
                            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b; });
}

}  // namespace vx::updater
