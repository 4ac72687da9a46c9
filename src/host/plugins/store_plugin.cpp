#include "host/plugins/store_plugin.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "host/file_system.hpp"
#include "host/fs_scope.hpp"
#include "host/plugins/plugin_args.hpp"
#include "host/user_folders.hpp"

namespace vx::host {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// How deep arrays and objects may nest in a stored value. A deeper value is refused: its text
// grows with the square of its depth (a 40 KB value would be saved as hundreds of megabytes), and
// reading or writing it recurses once a level.
constexpr std::size_t kMaxDepth = 128;

struct Store {
  fs::path folder;    // the app data folder, as the system names it
  fs::path relative;  // the store's path in it
  Json defaults;      // an object
  Json entries;       // an object, in the order keys were first set
};

// Every store of the process. One lock covers them all: stores are small and their commands
// quick, and a load must not read the same file twice into two stores.
struct Stores {
  std::mutex mutex;
  std::map<std::string, std::uint64_t, std::less<>> rid_by_path;
  std::map<std::uint64_t, Store> by_rid;
  std::uint64_t next_rid = 1;
};

// The store's path as the map knows it: relative to the app data folder and naming a file in it
// or in a folder below it. Anything that could reach outside the folder is refused.
Result<fs::path> store_path(std::string_view text) {
  auto refused = [&] {
    return fail(ErrorKind::InvalidInput, "invalid store path \"" + std::string(text) +
                                             "\": it must name a file relative to the app data folder, without \"..\"");
  };
  if (text.empty() || text.find('\0') != std::string_view::npos) return refused();
  fs::path path(text);
  if (path.has_root_path()) return refused();
  for (const fs::path& part : path) {
    if (part == "..") return refused();
  }
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() || normal.filename() == ".") return refused();
  return normal;
}

// Whether `value` nests arrays and objects more than `levels` deep; it looks no deeper than that,
// so the check itself never recurses further.
template <typename JsonValue>
bool nested_deeper_than(const JsonValue& value, std::size_t levels) {
  if (!value.is_structured()) return false;
  if (levels == 0) return true;
  for (const auto& item : value) {
    if (nested_deeper_than(item, levels - 1)) return true;
  }
  return false;
}

// Where the store's file really is: its path with every link resolved, which must still lie below
// the app data folder, resolved too (the folder itself may be reached through a link). Looked up
// at every read and write, so a link made after the load leads nowhere either.
Result<fs::path> resolved_file(const fs::path& folder, const fs::path& relative) {
  auto base = resolve_through_links(folder);
  if (!base) return base.error().with_context("failed to resolve the app data folder " + folder.string());
  auto file = resolve_through_links(folder / relative);
  if (!file) return file.error().with_context("failed to resolve the store " + (folder / relative).string());
  if (!rule_admits({*base, ScopeReach::Descendants}, *file)) {
    return fail(ErrorKind::PermissionDenied,
                "invalid store path \"" + relative.string() + "\": it leads out of the app data folder through a link");
  }
  return file;
}

// A JSON value a store can hold: binary values (a page's Uint8Array) have no JSON text.
bool holds_binary(const nlohmann::json& value) {
  if (value.is_binary()) return true;
  if (!value.is_structured()) return false;
  for (const auto& item : value) {
    if (holds_binary(item)) return true;
  }
  return false;
}

// The file's entries; nothing when there is no file. A file that is not a JSON object, or whose
// values nest deeper than a stored value may, is an error and is left as it is.
Result<std::optional<Json>> read_store_file(const fs::path& folder, const fs::path& relative) {
  const fs::path file = folder / relative;
  auto resolved = resolved_file(folder, relative);
  if (!resolved) return resolved.error();
  auto bytes = read_whole_file(*resolved);
  if (!bytes) {
    if (bytes.error().kind == ErrorKind::NotFound) return std::optional<Json>();
    return bytes.error().with_context("failed to read the store " + file.string());
  }
  Json entries = Json::parse(*bytes, nullptr, false);
  if (!entries.is_object()) {
    return fail(ErrorKind::InvalidInput,
                "the store " + file.string() + " is damaged (not a JSON object); it was left as it is");
  }
  if (nested_deeper_than(entries, kMaxDepth + 1)) {
    return fail(ErrorKind::InvalidInput, "the store " + file.string() + " is damaged (nested deeper than " +
                                             std::to_string(kMaxDepth) + " levels); it was left as it is");
  }
  return std::optional<Json>(std::move(entries));
}

Result<Store*> store_of(Stores& stores, const nlohmann::json& args, std::string_view command) {
  if (!args.is_object() || !args.contains("rid")) {
    return invalid_arg(command, "rid", "command " + std::string(command) + " missing required key rid");
  }
  const nlohmann::json& rid = args["rid"];
  if (!rid.is_number_integer() || rid.get<std::int64_t>() < 0)
    return invalid_arg(command, "rid", "expected the number of a loaded store");
  auto it = stores.by_rid.find(rid.get<std::uint64_t>());
  if (it == stores.by_rid.end()) return fail(ErrorKind::NotFound, "no store is loaded under rid " + rid.dump());
  return &it->second;
}

Result<Json> load(Stores& stores, const nlohmann::json& args, const AppHandle& handle) {
  auto text = text_arg(args, "load", "path");
  if (!text) return text.error();
  auto path = store_path(*text);
  if (!path) return path.error();
  if (auto it = stores.rid_by_path.find(path->string()); it != stores.rid_by_path.end()) return Json(it->second);

  auto options = object_arg(args, "load", "options");
  if (!options) return options.error();
  Json defaults = Json::object();
  if (auto given = options->find("defaults"); given != options->end() && !given->is_null()) {
    if (!given->is_object()) return invalid_arg("load", "options", "defaults must be an object of JSON values");
    if (nested_deeper_than(*given, kMaxDepth + 1)) {
      return invalid_arg("load", "options",
                         "defaults must be nested at most " + std::to_string(kMaxDepth) + " levels deep");
    }
    if (holds_binary(*given)) return invalid_arg("load", "options", "defaults must be an object of JSON values");
    defaults = *given;
  }
  auto folder = handle.app_data_dir();
  if (!folder) return folder.error().with_context("failed to find the app data folder");
  auto entries = read_store_file(*folder, *path);
  if (!entries) return entries.error();

  std::uint64_t rid = stores.next_rid++;
  Json initial = entries->has_value() ? std::move(**entries) : defaults;
  stores.by_rid.emplace(rid, Store{*folder, *path, std::move(defaults), std::move(initial)});
  stores.rid_by_path.emplace(path->string(), rid);
  return Json(rid);
}

Result<Json> get_store(Stores& stores, const nlohmann::json& args, const AppHandle&) {
  auto text = text_arg(args, "get_store", "path");
  if (!text) return text.error();
  auto path = store_path(*text);
  if (!path) return path.error();
  auto it = stores.rid_by_path.find(path->string());
  return it == stores.rid_by_path.end() ? Json() : Json(it->second);
}

Result<Json> set(Store& store, const nlohmann::json& args) {
  auto key = text_arg(args, "set", "key");
  if (!key) return key.error();
  if (!args.contains("value")) return invalid_arg("set", "value", "command set missing required key value");
  if (nested_deeper_than(args["value"], kMaxDepth)) {
    return invalid_arg("set", "value", "expected a value nested at most " + std::to_string(kMaxDepth) + " levels deep");
  }
  if (holds_binary(args["value"])) return invalid_arg("set", "value", "expected a JSON value");
  store.entries[*key] = args["value"];
  return Json();
}

Result<Json> get(Store& store, const nlohmann::json& args) {
  auto key = text_arg(args, "get", "key");
  if (!key) return key.error();
  auto it = store.entries.find(*key);
  bool exists = it != store.entries.end();
  return Json::array({exists ? *it : Json(), exists});
}

Result<Json> has(Store& store, const nlohmann::json& args) {
  auto key = text_arg(args, "has", "key");
  if (!key) return key.error();
  return Json(store.entries.contains(*key));
}

Result<Json> remove(Store& store, const nlohmann::json& args) {
  auto key = text_arg(args, "delete", "key");
  if (!key) return key.error();
  return Json(store.entries.erase(*key) > 0);
}

Result<Json> clear(Store& store, const nlohmann::json&) {
  store.entries = Json::object();
  return Json();
}

Result<Json> reset(Store& store, const nlohmann::json&) {
  store.entries = store.defaults;
  return Json();
}

Result<Json> keys(Store& store, const nlohmann::json&) {
  Json list = Json::array();
  for (const auto& [key, value] : store.entries.items()) list.push_back(key);
  return list;
}

Result<Json> values(Store& store, const nlohmann::json&) {
  Json list = Json::array();
  for (const auto& [key, value] : store.entries.items()) list.push_back(value);
  return list;
}

Result<Json> entries(Store& store, const nlohmann::json&) {
  Json list = Json::array();
  for (const auto& [key, value] : store.entries.items()) list.push_back(Json::array({key, value}));
  return list;
}

Result<Json> length(Store& store, const nlohmann::json&) { return Json(store.entries.size()); }

Result<Json> reload(Store& store, const nlohmann::json&) {
  auto entries = read_store_file(store.folder, store.relative);
  if (!entries) return entries.error();
  store.entries = entries->has_value() ? std::move(**entries) : store.defaults;
  return Json();
}

Result<Json> save(Store& store, const nlohmann::json&) {
  const fs::path file = store.folder / store.relative;
  std::string text;
  try {
    text = store.entries.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(ErrorKind::InvalidInput, "failed to write the store " + file.string() + ": " + e.what());
  }
  text.push_back('\n');
  auto resolved = resolved_file(store.folder, store.relative);
  if (!resolved) return resolved.error();
  auto folders = create_folders(resolved->parent_path());
  if (!folders) return folders.error().with_context("failed to create the folder of the store " + file.string());
  auto written = write_file_atomically(*resolved, text);
  if (!written) return written.error().with_context("failed to write the store " + file.string());
  return Json();
}

void answer(const Call& call, const Result<Json>& result) {
  if (result) {
    call.responder->resolve(*result);
  } else {
    call.responder->reject(result.error().message);
  }
}

using StoresBody = Result<Json> (*)(Stores&, const nlohmann::json&, const AppHandle&);
using StoreBody = Result<Json> (*)(Store&, const nlohmann::json&);

void add(PluginCommands& commands, const std::shared_ptr<Stores>& stores, const std::string& command, StoresBody body) {
  commands.add("plugin:store|" + command, [stores, body](const Call& call, const AppHandlePtr& handle) {
    std::lock_guard lock(stores->mutex);
    answer(call, body(*stores, call.args, *handle));
  });
}

// A command on one loaded store, named by the rid in its arguments.
void add(PluginCommands& commands, const std::shared_ptr<Stores>& stores, const std::string& command, StoreBody body) {
  commands.add("plugin:store|" + command, [stores, command, body](const Call& call, const AppHandlePtr&) {
    std::lock_guard lock(stores->mutex);
    auto store = store_of(*stores, call.args, command);
    answer(call, store ? body(**store, call.args) : Result<Json>(store.error()));
  });
}

}  // namespace

void add_store_commands(PluginCommands& commands) {
  auto stores = std::make_shared<Stores>();
  add(commands, stores, "load", &load);
  add(commands, stores, "get_store", &get_store);
  add(commands, stores, "set", &set);
  add(commands, stores, "get", &get);
  add(commands, stores, "has", &has);
  add(commands, stores, "delete", &remove);
  add(commands, stores, "clear", &clear);
  add(commands, stores, "reset", &reset);
  add(commands, stores, "keys", &keys);
  add(commands, stores, "values", &values);
  add(commands, stores, "entries", &entries);
  add(commands, stores, "length", &length);
  add(commands, stores, "reload", &reload);
  add(commands, stores, "save", &save);
}

}  // namespace vx::host
