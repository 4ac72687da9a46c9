#pragma once

#include <string>
#include <string_view>

namespace vx {

// The bytes a percent-encoded text stands for; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace vx
