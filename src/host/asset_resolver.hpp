#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets.hpp"

namespace vx::host {

struct ServedAsset {
  std::string key;  // the key that was actually served
  std::vector<std::uint8_t> bytes;
  std::string media_type;
};

// Maps a request path to an asset key: one trailing "/" dropped, percent-decoded (invalid UTF-8
// becomes U+FFFD), "/" and "\" both separate components, empty and "." components vanish.
std::string asset_key_for_path(std::string_view request_path);

// Serves the key, else key + ".html", else key + "/index.html", else the page "/index.html", so
// every path that names no file serves the page. Nothing only when the page itself is missing.
std::optional<ServedAsset> resolve_asset(const AssetSource& assets, std::string_view request_path);

// The media type of a served key, from its extension.
std::string media_type_for_key(std::string_view key);

}  // namespace vx::host
