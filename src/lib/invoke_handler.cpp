/*
 * Finds the registered body for a call's command and runs it on the task runtime. `invoke_handler`
 * looks up the entry and spawns a task; the task takes the arguments the table lists, runs the
 * body and answers through the call's responder. The body map has no lock, so registration must be
 * over before calls arrive on other threads.
 */
#include "lib/invoke_handler.hpp"

#include <stdexcept>

#include "lib/command_args.hpp"

namespace vx {

// Entries keep pointers to these elements, which is why the table is static and const.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"local_ocr_status", {}},
      {"install_lama", {}},
      {"retry_ocr_setup", {}},
      {"set_ocr_provider", {{"provider", true}}},
      {"local_ocr_recognize", {{"file", true}, {"filename", true}, {"erasureMode", false}}},
      {"get_history_directory", {{"historyDir", false}}},
      {"list_history_files", {{"historyDir", false}}},
      {"save_history_file", {{"sourcePath", true}, {"historyDir", false}, {"sourceKind", true}}},
      {"open_file", {{"path", true}}},
  };
  return table;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void Dispatcher::register_body(std::string_view name, CommandBody body) { add(name, std::move(body), false); }

void Dispatcher::register_long_body(std::string_view name, CommandBody body) { add(name, std::move(body), true); }

// Registering a name twice replaces the earlier body. A name outside the table throws at
// registration instead of failing at the first call.
void Dispatcher::add(std::string_view name, CommandBody body, bool long_running) {
  for (const CommandSpec& spec : command_table()) {
    if (spec.name == name) {
      bodies_[std::string(name)] = Entry{&spec, std::move(body), long_running};
      return;
    }
  }
  throw std::invalid_argument(std::string(name) + " is not a command of the table");
}

namespace {

// Runs one call to its answer on the current thread: arguments, body, then resolve or reject.
void run_command(const CommandSpec& spec, const CommandBody& body, const host::Call& call,
                 const host::AppHandlePtr& handle) {
  // Gets one element per parameter, empty ones included, so positions match the table:
  // `local_ocr_recognize` without `erasureMode` still gives three, the last empty.
  CommandArgs args;
  args.reserve(spec.params.size());
  for (const ParamSpec& param : spec.params) {
    if (param.required) {
      auto value = take_required_text(call.args, spec.name, param.key);
      // The first bad argument answers the call, and the body does not run.
      if (!value) return call.responder->reject(value.error().message);
      args.emplace_back(std::move(value).value());
    } else {
      auto value = take_optional_text(call.args, spec.name, param.key);
      if (!value) return call.responder->reject(value.error().message);
      args.push_back(std::move(value).value());
    }
  }
  auto result = body(handle, args);
  if (result) {
    call.responder->resolve(result.value());
  } else {
    call.responder->reject(result.error().message);
  }
}

}  // namespace

bool Dispatcher::invoke_handler(host::Call call, const host::AppHandlePtr& handle) const {
  auto it = bodies_.find(call.command);
  // Returns before `call` is moved from, so the caller can still answer it.
  if (it == bodies_.end()) return false;
  const Entry& entry = it->second;
  // Every body runs on the task runtime; a body that throws still answers its call.
  auto responder = call.responder;
  // The task owns a copy of the body, and `spec` points into the static table, so it needs nothing
  // of the dispatcher while it runs.
  auto task = [spec = entry.spec, body = entry.body, call = std::move(call), handle] {
    try {
      run_command(*spec, body, call, handle);
    } catch (const std::exception& e) {
      call.responder->reject(e.what());
    }
  };
  if (!entry.long_running) {
    handle->runtime().spawn(std::move(task));
    return true;
  }
  auto started = handle->runtime().spawn_long(std::move(task));
  // The task did not start and `call` was moved into it, so the copied responder gives the answer.
  if (!started) responder->reject(started.error().message);
  return true;
}

}  // namespace vx
