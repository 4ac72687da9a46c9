#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace vx::updater {

// The updater's part of the built-in configuration (the plugin settings entry "updater").
struct UpdateSettings {
  std::vector<std::string> endpoints;  // release-manifest addresses, tried in order
  std::string pubkey;                  // the verification key's setting form; empty when none is set
};

// Reads the entry; members that are missing or of another type read as empty.
UpdateSettings read_update_settings(const nlohmann::json& entry);

// A check needs at least one endpoint, and every endpoint must be https.
Result<void> check_endpoints(const std::vector<std::string>& endpoints);

// "https://" followed by something, the scheme in any letter case.
bool is_https_url(std::string_view url);

}  // namespace vx::updater
