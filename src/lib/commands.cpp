#include "lib/commands.hpp"

#include "commands/history/history_commands.hpp"
#include "commands/shell/open_file.hpp"
#include "sidecar/lama_install.hpp"

namespace vx {
namespace {

Result<CommandValue> get_history_directory(const host::AppHandlePtr& handle, const CommandArgs& args) {
  auto dir = history::get_history_directory(*handle, args[0]);
  if (!dir) return dir.error();
  return CommandValue(*dir);
}

Result<CommandValue> list_history_files(const host::AppHandlePtr& handle, const CommandArgs& args) {
  auto files = history::list_history_files(*handle, args[0]);
  if (!files) return files.error();
  CommandValue list = CommandValue::array();
  for (const history::HistoryFile& file : *files) list.push_back(history::serialize_history_file(file));
  return list;
}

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
  // After a full install (LamaInstall::Installed) the engine's status event follows, once the
  // status report is built.
  return CommandValue(nullptr);
}

}  // namespace

void register_commands(Dispatcher& dispatcher, const AppState& state) {
  dispatcher.register_body("get_history_directory", get_history_directory);
  dispatcher.register_body("list_history_files", list_history_files);
  dispatcher.register_body("save_history_file", save_history_file);
  dispatcher.register_body("open_file", open_file);
  dispatcher.register_body("install_lama",
                           [engine = state.engine](const host::AppHandlePtr& handle, const CommandArgs&) {
                             return install_lama_command(handle, *engine);
                           });
}

}  // namespace vx
