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

// The text under `key`; required.
inline Result<std::string> text_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  if (!args.is_object() || !args.contains(key)) {
    return invalid_arg(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
  }
  const nlohmann::json& value = args[std::string(key)];
  if (!value.is_string())
    return invalid_arg(command, key, "expected a string, found " + std::string(value.type_name()));
  return value.get<std::string>();
}

// The object under `key`; an empty object when it is absent or null.
inline Result<nlohmann::json> object_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  if (!args.is_object() || !args.contains(key) || args[std::string(key)].is_null()) return nlohmann::json::object();
  const nlohmann::json& value = args[std::string(key)];
  if (!value.is_object())
    return invalid_arg(command, key, "expected an object, found " + std::string(value.type_name()));
  return value;
}

}  // namespace vx::host
