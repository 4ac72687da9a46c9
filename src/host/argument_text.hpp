#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.hpp"

// The texts the page sees for a command's bad arguments, the same for the program's own commands
// and the plugins'.
namespace vx::host {

inline Error invalid_arg(std::string_view command, std::string_view key, std::string_view why) {
  return Error{
      ErrorKind::InvalidInput, 0,
      "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why)};
}

// A value of the wrong type, e.g. "invalid type: string \"yes\", expected a boolean".
inline std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  std::string found;
  switch (value.type()) {
    case nlohmann::json::value_t::null: found = "null"; break;
    case nlohmann::json::value_t::string: found = "string " + value.dump(); break;
    case nlohmann::json::value_t::boolean: found = "boolean `" + value.dump() + "`"; break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: found = "integer `" + value.dump() + "`"; break;
    case nlohmann::json::value_t::number_float: found = "floating point `" + value.dump() + "`"; break;
    case nlohmann::json::value_t::array: found = "sequence"; break;
    case nlohmann::json::value_t::object: found = "map"; break;
    default: found = "value"; break;
  }
  return "invalid type: " + found + ", expected " + std::string(expected);
}

}  // namespace vx::host
