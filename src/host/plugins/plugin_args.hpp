#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "host/argument_text.hpp"

// Reading a plugin command's JSON arguments, with the texts the page sees for bad ones
// (argument_text.hpp).
namespace vx::host {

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
