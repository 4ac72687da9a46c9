#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace vx {

// Takes one text argument out of a call's JSON object. A required key must hold a JSON string;
// an optional one may also be absent or null (both meaning "not given"). Errors carry the
// bridge's full rejection text for the command.
Result<std::string> take_required_text(const nlohmann::json& args, std::string_view command, std::string_view key);
Result<std::optional<std::string>> take_optional_text(const nlohmann::json& args, std::string_view command,
                                                      std::string_view key);

}  // namespace vx
