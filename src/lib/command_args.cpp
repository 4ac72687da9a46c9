#include "lib/command_args.hpp"

namespace vx {
namespace {

std::string argument_error(std::string_view command, std::string_view key, const std::string& cause) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + cause;
}

const nlohmann::json* find_key(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

// The JSON reader's description of a value that is not a string, e.g. "invalid type: integer `5`,
// expected a string".
std::string describe_not_a_string(const nlohmann::json& value) {
  std::string found;
  switch (value.type()) {
    case nlohmann::json::value_t::null: found = "null"; break;
    case nlohmann::json::value_t::boolean: found = "boolean `" + value.dump() + "`"; break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: found = "integer `" + value.dump() + "`"; break;
    case nlohmann::json::value_t::number_float: found = "floating point `" + value.dump() + "`"; break;
    case nlohmann::json::value_t::array: found = "sequence"; break;
    case nlohmann::json::value_t::object: found = "map"; break;
    default: found = "value"; break;
  }
  return "invalid type: " + found + ", expected a string";
}

}  // namespace

Result<std::string> take_required_text(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const nlohmann::json* value = find_key(args, key);
  if (value == nullptr) {
    return fail(
        ErrorKind::InvalidInput,
        argument_error(command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  if (!value->is_string()) {
    return fail(ErrorKind::InvalidInput, argument_error(command, key, describe_not_a_string(*value)));
  }
  return value->get<std::string>();
}

Result<std::optional<std::string>> take_optional_text(const nlohmann::json& args, std::string_view command,
                                                      std::string_view key) {
  const nlohmann::json* value = find_key(args, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) {
    return fail(ErrorKind::InvalidInput, argument_error(command, key, describe_not_a_string(*value)));
  }
  return std::optional<std::string>{value->get<std::string>()};
}

}  // namespace vx
