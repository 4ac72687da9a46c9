#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "host/app_handle.hpp"
#include "host/call.hpp"

namespace vx {

// The text arguments of one call, in the order of the command's parameter list.
using CommandArgs = std::vector<std::optional<std::string>>;

// A command's result. Records keep their fields in the order they are written; a value passed
// through from elsewhere keeps the order it was built with.
using CommandValue = nlohmann::ordered_json;

// A command body: its result as JSON (null for commands without one) or its error text.
using CommandBody = std::function<Result<CommandValue>(const host::AppHandlePtr&, const CommandArgs&)>;

struct ParamSpec {
  std::string_view key;
  bool required;
};

struct CommandSpec {
  std::string_view name;
  std::vector<ParamSpec> params;
};

// The nine commands of the front end with their argument keys in the order they are taken.
const std::vector<CommandSpec>& command_table();

// The command dispatcher. Only commands whose bodies are registered are taken; the bridge
// rejects every other name with "Command <name> not found".
class Dispatcher {
 public:
  // `name` must be one of the command table's names. The body runs on the runtime's shared
  // workers: for quick commands (milliseconds to a second).
  void register_body(std::string_view name, CommandBody body);

  // As register_body, for a body that may take minutes (downloads, pip, recognitions): each call
  // runs on a thread of its own (TaskRuntime::spawn_long), so it never keeps the quick commands
  // waiting for a shared worker.
  void register_long_body(std::string_view name, CommandBody body);

  // Takes the call and gives true, or gives false without touching it. A taken call is answered
  // from a task of the runtime, never on the calling thread.
  bool invoke_handler(host::Call call, const host::AppHandlePtr& handle) const;

 private:
  struct Entry {
    const CommandSpec* spec;
    CommandBody body;
    bool long_running;
  };
  void add(std::string_view name, CommandBody body, bool long_running);
  std::map<std::string, Entry, std::less<>> bodies_;
};

std::string command_not_found(std::string_view name);

}  // namespace vx
