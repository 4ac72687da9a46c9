#include "lib/commands.hpp"

#include "commands/history/history_commands.hpp"
#include "commands/shell/open_file.hpp"

namespace vx {
namespace {

// A command's JSON value keeps object keys sorted, so the record's own field order ends here.
nlohmann::json history_file_json(const history::HistoryFile& file) {
  return nlohmann::json(history::serialize_history_file(file));
}

Result<nlohmann::json> get_history_directory(const host::AppHandlePtr& handle, const CommandArgs& args) {
  auto dir = history::get_history_directory(*handle, args[0]);
  if (!dir) return fail(dir.error());
  return nlohmann::json(*dir);
}

Result<nlohmann::json> list_history_files(const host::AppHandlePtr& handle, const CommandArgs& args) {
  auto files = history::list_history_files(*handle, args[0]);
  if (!files) return fail(files.error());
  nlohmann::json list = nlohmann::json::array();
  for (const history::HistoryFile& file : *files) list.push_back(history_file_json(file));
  return list;
}

Result<nlohmann::json> save_history_file(const host::AppHandlePtr& handle, const CommandArgs& args) {
  auto saved = history::save_history_file(*handle, *args[0], args[1], *args[2]);
  if (!saved) return fail(saved.error());
  return history_file_json(*saved);
}

Result<nlohmann::json> open_file(const host::AppHandlePtr&, const CommandArgs& args) {
  auto opened = shell::open_file(*args[0]);
  if (!opened) return fail(opened.error());
  return nlohmann::json(nullptr);
}

}  // namespace

void register_commands(Dispatcher& dispatcher) {
  dispatcher.register_body("get_history_directory", get_history_directory);
  dispatcher.register_body("list_history_files", list_history_files);
  dispatcher.register_body("save_history_file", save_history_file);
  dispatcher.register_body("open_file", open_file);
}

}  // namespace vx
