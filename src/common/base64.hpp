#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard base64 (RFC 4648, with padding), the form binary contents take inside JSON.
namespace vx {

std::string base64_encode(std::string_view bytes);

// Nothing when `text` is not padded standard base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vx
