/*
 * Connects the front end's command names to the functions that do the work. Each wrapper picks its
 * text arguments by position, calls into the history, shell or sidecar code, and gives the outcome
 * back as JSON or passes the error on. Registration sorts them into quick bodies for history and
 * file opening and long bodies for engine work, and the engine bodies share one `EngineState`.
 */
#include "lib/commands.hpp"

#include "commands/history/history_commands.hpp"
#include "commands/shell/open_file.hpp"
#include "sidecar/provider_switch.hpp"
#include "sidecar/provisioning/lama_install.hpp"
#include "sidecar/server/ocr_status.hpp"
#include "sidecar/server/recognition.hpp"
#include "sidecar/setup_task.hpp"

namespace vx {
namespace {

// The index follows the parameter order in `command_table`, so a change there must be made here
// too. `args[0]` is the optional `historyDir` and is passed on still optional.
Result<CommandValue> get_history_directory(const host::AppHandlePtr& handle, const CommandArgs& args) {
  auto dir = history::get_history_directory(*handle, args[0]);
  if (!dir) return dir.error();
  return CommandValue(*dir);
}

// The list starts as a JSON array, so a folder without files gives `[]` and not null.
Result<CommandValue> list_history_files(const host::AppHandlePtr& handle, const CommandArgs& args) {
  auto files = history::list_history_files(*handle, args[0]);
  if (!files) return files.error();
  CommandValue list = CommandValue::array();
  for (const history::HistoryFile& file : *files) list.push_back(history::serialize_history_file(file));
  return list;
}

// `args[0]` and `args[2]` are dereferenced unchecked because the table marks them required: a call
// without them is rejected before the body runs. `args[1]` may be empty.
Result<CommandValue> save_history_file(const host::AppHandlePtr& handle, const CommandArgs& args) {
  auto saved = history::save_history_file(*handle, *args[0], args[1], *args[2]);
  if (!saved) return saved.error();
  return history::serialize_history_file(*saved);
}

Result<CommandValue> open_file(const host::AppHandlePtr&, const CommandArgs& args) {
  auto opened = shell::open_file(*args[0]);
  if (!opened) return opened.error();
  return CommandValue(nullptr);
}

Result<CommandValue> install_lama_command(const host::AppHandlePtr& handle, sidecar::EngineState& engine) {
  auto installed = sidecar::install_lama(handle, engine);
  if (!installed) return installed.error();
  // Only a fresh `Installed` outcome sends the status to the page; another successful outcome
  // resolves with null and no event.
  if (*installed == sidecar::LamaInstall::Installed) sidecar::emit_ocr_status(*handle, engine);
  return CommandValue(nullptr);
}

Result<CommandValue> local_ocr_recognize(const host::AppHandlePtr& handle, sidecar::EngineState& engine,
                                         const CommandArgs& args) {
  // The third argument, `erasureMode`, is optional in the table and goes on without being
  // unwrapped.
  auto answer = sidecar::recognize(handle, engine, *args[0], *args[1], args[2]);
  if (!answer) return answer.error();
  // The parsed answer, objects in key order, as it reaches the page.
  return CommandValue(*answer);
}

}  // namespace

void register_commands(Dispatcher& dispatcher, const AppState& state) {
  // Everything that may start Python, pip, a download or a recognition runs on threads of its own.
  const auto engine = state.engine;
  // The lambdas copy the shared pointer, so the engine lives as long as the dispatcher keeps them,
  // whatever becomes of `state`.
  dispatcher.register_long_body("local_ocr_status", [engine](const host::AppHandlePtr& handle, const CommandArgs&) {
    return Result<CommandValue>(sidecar::to_json(sidecar::ocr_status(*handle, *engine)));
  });
  dispatcher.register_long_body("local_ocr_recognize",
                                [engine](const host::AppHandlePtr& handle, const CommandArgs& args) {
                                  return local_ocr_recognize(handle, *engine, args);
                                });
  dispatcher.register_long_body(
      "set_ocr_provider", [engine](const host::AppHandlePtr& handle, const CommandArgs& args) {
        // Runs the switch within the call, so an error from it becomes the call's rejection.
        auto switched = sidecar::set_ocr_provider(handle, *engine, *args[0], sidecar::real_provisioning_stages());
        if (!switched) return Result<CommandValue>(switched.error());
        return Result<CommandValue>(nullptr);
      });
  dispatcher.register_long_body("retry_ocr_setup", [engine](const host::AppHandlePtr& handle, const CommandArgs&) {
    // The call resolves with null after starting the task, so how the setup ends is not part of
    // this answer. The task gets the shared pointer itself, not a reference, and can keep the
    // engine alive.
    sidecar::start_setup_task(handle, engine, sidecar::real_provisioning_stages());
    return Result<CommandValue>(nullptr);
  });
  dispatcher.register_body("get_history_directory", get_history_directory);
  dispatcher.register_body("list_history_files", list_history_files);
  dispatcher.register_body("save_history_file", save_history_file);
  dispatcher.register_body("open_file", open_file);
  dispatcher.register_long_body("install_lama", [engine](const host::AppHandlePtr& handle, const CommandArgs&) {
    return install_lama_command(handle, *engine);
  });
}

}  // namespace vx
