/*
 * Runs the page's save and open dialogs and turns the user's answers into paths the file commands
 * may use. A command reads its options strictly, rejects the call at the first malformed one, and
 * otherwise hands the dialog a callback that owns the responder. Control comes back through that
 * callback, which admits the picked paths to the shared scope before it resolves the call, so the
 * page can use a path as soon as it learns it. ScriptedDialogs stands in front of the real dialogs
 * and answers from a queue while that holds anything.
 */
#include "host/plugins/dialog_plugin.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "host/file_system.hpp"
#include "host/plugins/plugin_args.hpp"
#include "host/user_folders.hpp"

namespace vx::host {
namespace {

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, and a plain char may be negative
  // for bytes outside ASCII, hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The shared options of both dialogs; a malformed member is an error, not a default.
Result<std::vector<FileFilter>> read_filters(const nlohmann::json& options, std::string_view command) {
  std::vector<FileFilter> filters;
  // Absent and null both mean no filters, which is not an error.
  if (!options.contains("filters") || options["filters"].is_null()) return filters;
  const nlohmann::json& list = options["filters"];
  auto bad = [&] { return invalid_arg(command, "options", "filters must be a list of {name, extensions}"); };
  if (!list.is_array()) return bad();
  for (const nlohmann::json& item : list) {
    // `value` throws on anything but an object, so is_object is tested first. Its null default
    // makes a missing name fail the same is_string test as a name of the wrong type.
    if (!item.is_object() || !item.value("name", nlohmann::json()).is_string() || !item.contains("extensions") ||
        !item["extensions"].is_array()) {
      return bad();
    }
    FileFilter filter{item["name"].get<std::string>(), {}, {}};
    for (const nlohmann::json& extension : item["extensions"]) {
      if (!extension.is_string()) return bad();
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Absent or null gives an empty string, so later code cannot tell a missing option from an empty
// one.
Result<std::string> optional_text(const nlohmann::json& options, std::string_view command, const char* key) {
  if (!options.contains(key) || options[key].is_null()) return std::string();
  if (!options[key].is_string()) return invalid_arg(command, "options", std::string(key) + " must be a string");
  return options[key].get<std::string>();
}

Result<bool> optional_flag(const nlohmann::json& options, std::string_view command, const char* key) {
  if (!options.contains(key) || options[key].is_null()) return false;
  if (!options[key].is_boolean()) return invalid_arg(command, "options", std::string(key) + " must be true or false");
  return options[key].get<bool>();
}

void admit(FsScope& scope, const std::filesystem::path& picked) {
  // The scope is given the path with its links resolved, because the file commands resolve a path
  // the same way before they ask the scope about it. A path that cannot be resolved is not
  // admitted.
  if (auto resolved = resolve_through_links(picked)) scope.admit_picked(*resolved);
}

void run_save(std::shared_ptr<NativeDialogs> dialogs, std::shared_ptr<FsScope> scope, SaveDialogRequest request,
              std::shared_ptr<Responder> responder) {
  // Fetched before the capture below moves `dialogs` away. The callback then holds the reference
  // that it needs to ask about replacing or to show the dialog again.
  auto* raw = dialogs.get();
  raw->save(request, [dialogs = std::move(dialogs), scope = std::move(scope), request,
                      responder = std::move(responder)](std::optional<SaveDialogAnswer> answer) mutable {
    if (!answer) {
      responder->resolve(nullptr);
      return;
    }
    // No filter, or an index beyond the list, gives null, and the name then stays as typed. The
    // pointer leads into the callback's own copy of the request.
    const FileFilter* filter =
        answer->filter && *answer->filter < request.filters.size() ? &request.filters[*answer->filter] : nullptr;
    std::filesystem::path final_path = with_filter_extension(answer->path, filter);
    // Holds its own copies, so it can run at once or later from the confirmation, after this
    // callback has returned.
    auto finish = [scope, responder, final_path] {
      admit(*scope, final_path);
      responder->resolve(final_path.string());
    };
    // The dialog asked about the name as typed; the name with its extension added is asked here.
    if (final_path != answer->path && file_metadata(final_path)) {
      // Reached when, for example, "photo" became "photo.png" and that file exists. Had the user
      // typed "photo.png" in full, the names would be equal and no second question would come.
      auto* confirm = dialogs.get();
      confirm->confirm_replace(
          final_path, [dialogs, scope, request, responder, final_path, finish](bool replace) mutable {
            if (replace) return finish();
            // A refusal shows the save dialog again, starting from the completed name. The
            // responder travels along unanswered and nothing is admitted, so the call is settled
            // only by a later round.
            request.default_path = final_path.string();
            run_save(std::move(dialogs), std::move(scope), std::move(request), std::move(responder));
          });
      return;
    }
    finish();
  });
}

// Reads the options both dialogs take into `request`; gives the first malformed one's failure.
template <typename Request>
Result<void> read_shared_options(const nlohmann::json& options, std::string_view command, Request& request) {
  // All three options are read before `request` is touched, so a failure leaves it unchanged.
  auto filters = read_filters(options, command);
  if (!filters) return filters.error();
  auto title = optional_text(options, command, "title");
  if (!title) return title.error();
  auto default_path = optional_text(options, command, "defaultPath");
  if (!default_path) return default_path.error();
  request.filters = std::move(*filters);
  request.title = std::move(*title);
  request.default_path = std::move(*default_path);
  return {};
}

void save_command(const std::shared_ptr<NativeDialogs>& dialogs, const std::shared_ptr<FsScope>& scope, Call call) {
  auto options = object_arg(call.args, "save", "options");
  if (!options) return call.responder->reject(options.error().message);
  SaveDialogRequest request;
  if (auto read = read_shared_options(*options, "save", request); !read) {
    return call.responder->reject(read.error().message);
  }
  run_save(dialogs, scope, std::move(request), std::move(call.responder));
}

void open_command(const std::shared_ptr<NativeDialogs>& dialogs, const std::shared_ptr<FsScope>& scope, Call call) {
  auto options = object_arg(call.args, "open", "options");
  if (!options) return call.responder->reject(options.error().message);
  OpenDialogRequest request;
  auto read = read_shared_options(*options, "open", request);
  auto directory = optional_flag(*options, "open", "directory");
  auto multiple = optional_flag(*options, "open", "multiple");
  // Reports one failure even if several options are malformed, in the order shared options,
  // `directory`, `multiple`. Past this loop all the results hold values and may be dereferenced.
  for (const Error* error : {read ? nullptr : &read.error(), directory ? nullptr : &directory.error(),
                             multiple ? nullptr : &multiple.error()}) {
    if (error != nullptr) return call.responder->reject(error->message);
  }
  request.directory = *directory;
  request.multiple = *multiple;
  dialogs->open(request, [scope, multiple = request.multiple, responder = std::move(call.responder)](
                             std::optional<std::vector<std::filesystem::path>> picked) {
    // An empty pick counts as cancelled, which also guarantees that paths[0] exists below.
    if (!picked || picked->empty()) return responder->resolve(nullptr);
    nlohmann::ordered_json paths = nlohmann::ordered_json::array();
    for (const auto& path : *picked) {
      admit(*scope, path);
      paths.push_back(path.string());
    }
    // With `multiple` the page gets an array even for a single pick; without it, a bare string.
    responder->resolve(multiple ? paths : paths[0]);
  });
}

// Dialogs that take their answers from the queue while it has any.
class ScriptedDialogs final : public NativeDialogs {
 public:
  ScriptedDialogs(std::shared_ptr<NativeDialogs> real, std::shared_ptr<ScriptedDialogAnswers> answers)
      : real_(std::move(real)), answers_(std::move(answers)) {}

  void save(const SaveDialogRequest& request, std::function<void(std::optional<SaveDialogAnswer>)> done) override {
    // Each call uses up one queued answer, even one of the wrong kind, which counts as cancelled.
    // A save of "photo" that completes to an existing "photo.png" therefore takes two answers: the
    // path, then true or false. After false, the dialog shown again takes a third.
    auto answer = answers_->take();
    if (!answer) return real_->save(request, std::move(done));
    if (!answer->is_string()) return done(std::nullopt);
    // The dialog opens with its first filter chosen.
    std::optional<std::size_t> filter;
    // Choosing index 0 lets a scripted name go through the same extension completion as one the
    // user typed.
    if (!request.filters.empty()) filter = 0;
    done(SaveDialogAnswer{answer->get<std::string>(), filter});
  }

  void open(const OpenDialogRequest& request,
            std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override {
    auto answer = answers_->take();
    if (!answer) return real_->open(request, std::move(done));
    std::vector<std::filesystem::path> paths;
    if (answer->is_string()) paths.emplace_back(answer->get<std::string>());
    if (answer->is_array()) {
      for (const auto& path : *answer) {
        // Elements that are not text are skipped; if no path is left, the answer is a
        // cancellation.
        if (path.is_string()) paths.emplace_back(path.get<std::string>());
      }
    }
    if (paths.empty()) return done(std::nullopt);
    done(std::move(paths));
  }

  void confirm_replace(const std::filesystem::path& path, std::function<void(bool)> done) override {
    auto answer = answers_->take();
    if (!answer) return real_->confirm_replace(path, std::move(done));
    // Anything but true means "do not replace". The type test comes first because get<bool> throws
    // on other types.
    done(answer->is_boolean() && answer->get<bool>());
  }

 private:
  std::shared_ptr<NativeDialogs> real_;
  std::shared_ptr<ScriptedDialogAnswers> answers_;
};

}  // namespace

std::filesystem::path with_filter_extension(const std::filesystem::path& typed, const FileFilter* filter) {
  if (filter == nullptr || filter->extensions.empty() || typed.filename().empty()) return typed;
  std::string name = lower(typed.filename().string());
  for (const std::string& extension : filter->extensions) {
    // The dot is part of the comparison: "Photo.PNG" already has the extension "png", while
    // "mypng" does not and becomes "mypng.png".
    if (extension == "*" || name.ends_with("." + lower(extension))) return typed;
  }
  std::filesystem::path completed = typed;
  // Appends rather than replacing what follows the last dot: with "png", "v1.2" becomes
  // "v1.2.png", where replace_extension would give "v1.png".
  completed += "." + filter->extensions.front();
  return completed;
}

void add_dialog_commands(PluginCommands& commands, const std::shared_ptr<NativeDialogs>& dialogs,
                         const std::shared_ptr<FsScope>& scope) {
  // Both handlers hold shared ownership of the dialogs and of one scope, so paths picked in either
  // dialog are admitted to the same place.
  commands.add("plugin:dialog|save",
               [dialogs, scope](Call call, const AppHandlePtr&) { save_command(dialogs, scope, std::move(call)); });
  commands.add("plugin:dialog|open",
               [dialogs, scope](Call call, const AppHandlePtr&) { open_command(dialogs, scope, std::move(call)); });
}

std::shared_ptr<NativeDialogs> scripted_dialogs(std::shared_ptr<NativeDialogs> real,
                                                std::shared_ptr<ScriptedDialogAnswers> answers) {
  return std::make_shared<ScriptedDialogs>(std::move(real), std::move(answers));
}

}  // namespace vx::host
