#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.hpp"

// Reading a plugin command's JSON arguments, with the texts the page sees for bad ones.
namespace vx::host {

inline Error invalid_arg(std::string_view command, std::string_view key, std::string_view why) {
  return Error{
      ErrorKind::InvalidInput, 0,
      "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why)};
}

// A value of the wrong type in the words the command dispatcher uses for its own arguments, e.g.
// "invalid type: string \"yes\", expected a boolean".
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

// The text under `key`; required.
inline Result<std::string> text_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  if (!args.is_object() || !args.contains(key)) {
    return invalid_arg(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
  }
  const nlohmann::json& value = args[std::string(key)];
  if (!value.is_string()) return invalid_arg(command, key, invalid_type(value, "a string"));
  return value.get<std::string>();
}

// The object under `key`; an empty object when it is absent or null.
inline Result<nlohmann::json> object_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  if (!args.is_object() || !args.contains(key) || args[std::string(key)].is_null()) return nlohmann::json::object();
  const nlohmann::json& value = args[std::string(key)];
  if (!value.is_object()) return invalid_arg(command, key, invalid_type(value, "a map"));
  return value;
}

// A true-or-false member of the options object under `options_key`; false when absent or null. A
// wrong type is reported against the options argument, the one the page passed.
inline Result<bool> bool_option(const nlohmann::json& options, std::string_view command, std::string_view options_key,
                                std::string_view member) {
  auto it = options.find(std::string(member));
  if (it == options.end() || it->is_null()) return false;
  if (!it->is_boolean()) return invalid_arg(command, options_key, invalid_type(*it, "a boolean"));
  return it->get<bool>();
}

}  // namespace vx::host
