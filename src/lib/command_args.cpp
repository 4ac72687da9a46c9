/*
 * Takes one text argument by key from a call's JSON and turns an unusable value into a rejection.
 * Both takers share one lookup and differ in what a missing or null value means.
 */
#include "lib/command_args.hpp"

#include "host/argument_text.hpp"

namespace vx {
namespace {

// The result points into `args` and holds only as long as it does.
const nlohmann::json* find_key(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> take_required_text(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const nlohmann::json* value = find_key(args, key);
  if (value == nullptr) {
    return host::invalid_arg(command, key,
                             "command " + std::string(command) + " missing required key " + std::string(key));
  }
  // A null under a required key is present, so it is rejected here as a wrong type, not above as
  // missing.
  if (!value->is_string()) {
    return host::invalid_arg(command, key, host::invalid_type(*value, "a string"));
  }
  return value->get<std::string>();
}

Result<std::optional<std::string>> take_optional_text(const nlohmann::json& args, std::string_view command,
                                                      std::string_view key) {
  const nlohmann::json* value = find_key(args, key);
  // Success with an empty optional, so the caller can tell "not given" from an error.
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) {
    return host::invalid_arg(command, key, host::invalid_type(*value, "a string"));
  }
  return std::optional<std::string>{value->get<std::string>()};
}

}  // namespace vx
