/*
 * Carries out the page's file commands on paths the scope admits. The handler that `add` registers
 * runs a body with the call's arguments and turns its Result into a resolve or a reject. Every
 * body begins with admitted_path and from then on uses only the resolved path it returns, never
 * the page's text. File contents are read and written whole.
 */
#include "host/plugins/fs_plugin.hpp"

#include <string>
#include <utility>

#include "common/base64.hpp"
#include "host/file_system.hpp"
#include "host/plugins/plugin_args.hpp"
#include "host/user_folders.hpp"

namespace vx::host {
namespace {

using Json = nlohmann::ordered_json;
using Body = std::function<Result<Json>(const nlohmann::json& args)>;

// The path under "path", resolved, once the scope admits it.
Result<std::filesystem::path> admitted_path(const FsScope& scope, const nlohmann::json& args,
                                            std::string_view command) {
  // The scope is asked last, about the path with its links resolved: a link inside an admitted
  // folder is judged by where it leads. Returning that same resolved path means the commands work
  // on what was judged.
  auto text = text_arg(args, command, "path");
  if (!text) return text.error();
  auto checked = checked_call_path(*text);
  if (!checked) return fail(ErrorKind::PermissionDenied, forbidden_path(*text));
  auto resolved = resolve_through_links(*checked);
  if (!resolved) return resolved.error().with_context("failed to resolve " + *text);
  if (!scope.admits(*resolved)) return fail(ErrorKind::PermissionDenied, forbidden_path(*text));
  return resolved;
}

Result<Json> exists(const FsScope& scope, const nlohmann::json& args) {
  auto path = admitted_path(scope, args, "exists");
  if (!path) return path.error();
  auto metadata = file_metadata(*path);
  if (metadata) return Json(true);
  // NotADirectory arises when a parent in the path is a plain file, as in "a.txt/b", so nothing
  // can exist there. Other failures, such as denied access, leave the question open and are
  // returned as errors instead of false.
  if (metadata.error().kind == ErrorKind::NotFound || metadata.error().kind == ErrorKind::NotADirectory) {
    return Json(false);
  }
  return metadata.error();
}

Result<Json> mkdir(const FsScope& scope, const nlohmann::json& args) {
  auto path = admitted_path(scope, args, "mkdir");
  if (!path) return path.error();
  auto options = object_arg(args, "mkdir", "options");
  if (!options) return options.error();
  auto recursive = bool_option(*options, "mkdir", "options", "recursive");
  if (!recursive) return recursive.error();
  auto made = *recursive ? create_folders(*path) : create_folder(*path);
  if (!made) return made.error().with_context("failed to create directory " + path->string());
  return Json();
}

// Writes the file whole, whichever way its bytes came.
Result<Json> write_whole(const std::filesystem::path& path, std::string_view bytes) {
  auto written = write_file_atomically(path, bytes);
  if (!written) return written.error().with_context("failed to write " + path.string());
  return Json();
}

Result<Json> write_file(const FsScope& scope, const nlohmann::json& args) {
  auto path = admitted_path(scope, args, "write_file");
  if (!path) return path.error();
  // Data that arrives as binary is written straight from the arguments, without a decoded copy.
  // The view stays valid because the handler clears the arguments only after the body has
  // returned.
  if (auto bytes = args.find("data"); bytes != args.end() && bytes->is_binary()) {
    const auto& data = bytes->get_binary();
    return write_whole(*path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  }
  auto data = text_arg(args, "write_file", "data");
  if (!data) return data.error();
  // The decoded bytes are separate from the text, so the text can be dropped below.
  auto bytes = base64_decode(*data);
  if (!bytes) return invalid_arg("write_file", "data", "expected the file's bytes in base64");
  // Give the text back before the write: a large file is held once, not twice.
  data->clear();
  data->shrink_to_fit();
  return write_whole(*path, *bytes);
}

Result<Json> read_file(const FsScope& scope, const nlohmann::json& args) {
  auto path = admitted_path(scope, args, "read_file");
  if (!path) return path.error();
  auto bytes = read_whole_file(*path);
  // A refused kind of file carries its own text; a failed read is told with the path.
  if (!bytes && bytes.error().kind == ErrorKind::InvalidInput) return bytes.error();
  if (!bytes) return bytes.error().with_context("failed to read " + path->string());
  // The answer is base64 text even though write_file also takes raw binary.
  return Json(base64_encode(*bytes));
}

void add(PluginCommands& commands, const std::string& command, std::shared_ptr<FsScope> scope,
         Result<Json> (*body)(const FsScope&, const nlohmann::json&)) {
  commands.add("plugin:fs|" + command, [scope = std::move(scope), body](Call call, const AppHandlePtr&) {
    // The result owns its JSON or its error, so it outlives the arguments cleared next.
    auto result = body(*scope, call.args);
    // The arguments may hold a whole file; let them go before the answer is built.
    call.args = nlohmann::json();
    if (result) {
      call.responder->resolve(*result);
    } else {
      call.responder->reject(result.error().message);
    }
  });
}

}  // namespace

void add_fs_commands(PluginCommands& commands, const std::shared_ptr<FsScope>& scope) {
  // The handlers share one scope, so a path admitted to it while the program runs is open to all
  // four commands from then on.
  add(commands, "exists", scope, &exists);
  add(commands, "mkdir", scope, &mkdir);
  add(commands, "write_file", scope, &write_file);
  add(commands, "read_file", scope, &read_file);
}

}  // namespace vx::host
