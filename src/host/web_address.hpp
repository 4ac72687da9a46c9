#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::host {

// What the host hands to the desktop's browser: only http and https addresses with a host. Gives
// the refusal's text for anything else (a file path, another scheme), nothing when it may open.
std::optional<std::string> web_address_refusal(std::string_view url);

}  // namespace vx::host
