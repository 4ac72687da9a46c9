/*
 * Builds the catalogue that grants are resolved against, one manifest per plugin key such as "fs"
 * or "core:window". Most manifests come from two lists: the commands, which each yield an allow
 * and a deny permission, and the members of the default set. The file-system manifest adds
 * permissions that carry paths, and sets that join a group of commands with such paths. Sets refer
 * to their members by name, so a misspelt member still compiles and nothing here checks it. The
 * helpers return new values and share no mutable state.
 */
#include "config/permission_catalogue.hpp"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vx::config {
namespace {

using host::Permission;
using host::PermissionManifest;
using host::PermissionSet;
using Names = std::initializer_list<std::string_view>;

// Permission identifiers use dashes while command names keep their underscores: "read_text_file"
// becomes "read-text-file". Only the identifier goes through here; the command lists inside a
// permission must hold the original spelling.
std::string dashed(std::string_view command) {
  std::string name(command);
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

std::string allow(std::string_view command) { return "allow-" + dashed(command); }

// Files the permission under its own identifier, so key and identifier cannot drift apart. emplace
// leaves an existing entry alone: adding the same identifier twice keeps the first permission and
// drops the second without an error.
void add(PermissionManifest& manifest, Permission permission) {
  // The key is copied out first. Reading permission.identifier in the same call that moves the
  // permission would depend on the order in which the arguments are evaluated.
  std::string id = permission.identifier;
  manifest.permissions.emplace(std::move(id), std::move(permission));
}

// The allow- and deny- pair of every command.
void add_command_pairs(PermissionManifest& manifest, Names commands) {
  for (std::string_view command : commands) {
    // The fields are identifier, allowed commands, denied commands and scope. For "emit_to" this
    // adds "allow-emit-to", which allows emit_to, and the next line adds "deny-emit-to", which
    // denies it. Neither names any path.
    add(manifest, {allow(command), {std::string(command)}, {}, std::nullopt});
    add(manifest, {"deny-" + dashed(command), {}, {std::string(command)}, std::nullopt});
  }
}

PermissionSet default_set(std::vector<std::string> members) { return {"default", "", std::move(members)}; }

// Turns commands into the names of their allow permissions, keeping the order given: {"listen",
// "unlisten"} becomes {"allow-listen", "allow-unlisten"}. The result suits the defaults of
// command_manifest, which expects permission names and not bare commands.
std::vector<std::string> allow_all(Names commands) {
  std::vector<std::string> members;
  for (std::string_view command : commands) members.push_back(allow(command));
  return members;
}

// A manifest of command permissions only, whose default set allows `defaults` in that order.
PermissionManifest command_manifest(Names commands, std::vector<std::string> defaults) {
  PermissionManifest manifest;
  // The defaults are stored as they come and are not compared with the commands. A default whose
  // command is absent from the first list would name a permission this manifest does not have.
  manifest.default_set = default_set(std::move(defaults));
  add_command_pairs(manifest, commands);
  return manifest;
}

constexpr std::array<std::string_view, 24> kFolderVariables = {
    "APPCACHE", "APPCONFIG", "APPDATA",  "APPLOCALDATA", "APPLOG",  "AUDIO", "CACHE",    "CONFIG",
    "DATA",     "DESKTOP",   "DOCUMENT", "DOWNLOAD",     "EXE",     "FONT",  "HOME",     "LOCALDATA",
    "LOG",      "PICTURE",   "PUBLIC",   "RESOURCE",     "RUNTIME", "TEMP",  "TEMPLATE", "VIDEO"};
// These five also stand in kFolderVariables, so each is covered twice: by its own permissions,
// such as "scope-appdata", and by the joint "scope-app" family.
constexpr std::array<std::string_view, 5> kAppFolders = {"APPCONFIG", "APPDATA", "APPLOCALDATA", "APPCACHE", "APPLOG"};

// Maps A to Z only and leaves other characters alone, so the identifiers do not depend on the
// locale, as they could with std::tolower.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

nlohmann::json path_value(std::string_view folder, std::string_view suffix) {
  return nlohmann::json{{"path", "$" + std::string(folder) + std::string(suffix)}};
}

// scope-<base>, scope-<base>-index and scope-<base>-recursive over the folders.
template <std::size_t N>
void add_scope_permissions(PermissionManifest& manifest, const std::string& base,
                           const std::array<std::string_view, N>& folders) {
  // Three path lists are filled in one pass over the folders. Each folder puts two entries into
  // children and recursive and one into index, so the five app folders give 10, 5 and 10 entries,
  // and a single folder gives 2, 1 and 2.
  std::vector<nlohmann::json> children, index, recursive;
  for (std::string_view folder : folders) {
    children.push_back(path_value(folder, ""));
    children.push_back(path_value(folder, "/*"));
    index.push_back(path_value(folder, ""));
    recursive.push_back(path_value(folder, ""));
    recursive.push_back(path_value(folder, "/**"));
  }
  // These permissions carry paths but no commands, so on their own they allow no operation. The
  // sets made by add_folder_sets pair them with a command group. The suffixes "-index" and
  // "-recursive" must match the ones spelled out there.
  add(manifest, {"scope-" + base, {}, {}, std::move(children)});
  add(manifest, {"scope-" + base + "-index", {}, {}, std::move(index)});
  add(manifest, {"scope-" + base + "-recursive", {}, {}, std::move(recursive)});
}

// Adds six sets for one base, each joining a command group with one of the base's scopes. It
// writes member names only, so it may run before or after the permissions it names are added, as
// long as they are there when a grant is resolved.
void add_folder_sets(PermissionManifest& manifest, const std::string& base) {
  // name ends the set's identifier, group is the permission that brings the commands, and scope is
  // the ending of the scope permission that brings the paths.
  struct Kind {
    std::string_view name, group, scope;
  };
  for (const Kind& kind : {Kind{"meta", "read-meta", "-index"}, Kind{"meta-recursive", "read-meta", "-recursive"},
                           Kind{"read", "read-all", ""}, Kind{"read-recursive", "read-all", "-recursive"},
                           Kind{"write", "write-all", ""}, Kind{"write-recursive", "write-all", "-recursive"}}) {
    // For base "home" and the kind "read-recursive" the identifier is "allow-home-read-recursive",
    // and its members are "read-all" and "scope-home-recursive". The kind "meta" pairs "read-meta"
    // with "scope-home-index" instead.
    std::string id = "allow-" + base + "-" + std::string(kind.name);
    manifest.sets.emplace(id,
                          PermissionSet{id, "", {std::string(kind.group), "scope-" + base + std::string(kind.scope)}});
  }
}

// A string_view does not convert to std::string implicitly, so the vector is built from the
// iterator range, which constructs each string explicitly.
std::vector<std::string> strings(Names names) { return {names.begin(), names.end()}; }

// Assembles the file-system manifest in layers: one pair per command, then command groups, then
// the scopes and sets of each folder, and last the entries the default set denies with. Only the
// change to existing permissions after the pairs depends on this order.
PermissionManifest fs_manifest() {
  PermissionManifest fs;
  // The first two members are permissions from the group table below, while "deny-default" is a
  // set. A set's members may therefore be permissions or further sets.
  fs.default_set = default_set({"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
  // The 27 commands give 54 permissions. A new command listed only here gets its own pair, but
  // stays outside "read-all", "write-all" and the folder sets until it is also added to a group
  // below.
  add_command_pairs(fs, {"copy_file",
                         "create",
                         "exists",
                         "fstat",
                         "ftruncate",
                         "lstat",
                         "mkdir",
                         "open",
                         "read",
                         "read_dir",
                         "read_file",
                         "read_text_file",
                         "read_text_file_lines",
                         "read_text_file_lines_next",
                         "remove",
                         "rename",
                         "seek",
                         "size",
                         "start_accessing_security_scoped_resource",
                         "stat",
                         "stop_accessing_security_scoped_resource",
                         "truncate",
                         "unwatch",
                         "watch",
                         "write",
                         "write_file",
                         "write_text_file"});
  // Two allow permissions cover the commands that only make sense beside theirs.
  fs.permissions["allow-read-text-file-lines"].allowed_commands.push_back("read_text_file_lines_next");
  // Must follow add_command_pairs: on a missing key, operator[] would create an entry with no
  // identifier, and the later emplace would leave it in place. The matching deny permission is not
  // widened and still denies write_file alone.
  fs.permissions["allow-write-file"].allowed_commands = strings({"write_file", "open", "write"});

  struct Group {
    std::string_view id;
    Names commands;
  };
  // The groups overlap on purpose of use: "read-all" is "read-files" plus read_dir, watch and
  // unwatch; "write-all" is "write-files" plus mkdir; "read-meta" is "read-dirs" plus size. A
  // command added to a narrow group is not carried into the wider one, so both lists need the
  // change.
  for (const Group& group :
       {Group{"read-all",
              {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
               "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch", "unwatch"}},
        Group{"read-files",
              {"read_file", "read", "open", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
               "seek", "stat", "lstat", "fstat", "exists"}},
        Group{"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}},
        Group{"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}},
        Group{"write-all",
              {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
               "write_text_file"}},
        Group{"write-files",
              {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
               "write_text_file"}},
        Group{
            "read-app-specific-dirs-recursive",
            {"read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "exists"}},
        Group{"create-app-specific-dirs", {"mkdir"}}}) {
    // A group carries commands and no paths. Granting "write-all" by itself names ten commands and
    // no folder; the folder sets are what tie the same group to a place.
    add(fs, {std::string(group.id), strings(group.commands), {}, std::nullopt});
  }

  // The joint "app" base puts all five application folders into one scope, so
  // "allow-app-read-recursive" covers them together. The loop below then repeats the work for each
  // folder alone.
  add_scope_permissions(fs, "app", kAppFolders);
  add_folder_sets(fs, "app");
  for (std::string_view folder : kFolderVariables) {
    // A one-element array lets a single folder use the same template as the joint list. Over the
    // loop this adds 24 x 3 = 72 scope permissions and 24 x 6 = 144 sets; with "app" the totals
    // are 75 and 150.
    add_scope_permissions(fs, lower(folder), std::array<std::string_view, 1>{folder});
    add_folder_sets(fs, lower(folder));
  }
  // The set "deny-default" names two of these identifiers, and the manifest's default set reaches
  // them through it, so the spelling must agree in both places.
  for (std::string_view id : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
    add(fs, {std::string(id), {}, {}, std::nullopt});
  }
  fs.sets.emplace("deny-default",
                  PermissionSet{"deny-default", "", {"deny-webview-data-linux", "deny-webview-data-windows"}});
  return fs;
}

// Starts from the three real commands and adds two more pairs of names for the message command.
// Ten permissions result: six from the commands and four from the added kinds.
PermissionManifest dialog_manifest() {
  PermissionManifest dialog =
      command_manifest({"message", "open", "save"}, {"allow-message", "allow-save", "allow-open"});
  // Asking and confirming are message boxes too.
  for (std::string_view kind : {"ask", "confirm"}) {
    // add_command_pairs would not do here, as it would allow a command called "ask". Since both
    // kinds map to message, "deny-ask" also denies what "allow-message" and "allow-confirm" allow.
    add(dialog, {"allow-" + std::string(kind), {"message"}, {}, std::nullopt});
    add(dialog, {"deny-" + std::string(kind), {}, {"message"}, std::nullopt});
  }
  return dialog;
}

}  // namespace

// Builds a new catalogue on each call. The order in which the manifests are added carries no
// meaning, since sets point to other entries by name. With the main window's grant, the distinct
// commands add up to 88 from core, 3 from dialog, 24 from fs, 1 from shell, 14 from store, 2 from
// process and 4 from updater: 136 in all.
host::PermissionCatalogue build_permission_catalogue() {
  host::PermissionCatalogue catalogue;
  PermissionManifest core;
  // "core" has no commands of its own. Its default set points to the default sets of nine other
  // manifests: "core:path:default" means the set "default" under the key "core:path". A new core
  // manifest below is not part of the core default until it is named here.
  core.default_set = default_set(strings({"core:path:default", "core:event:default", "core:window:default",
                                          "core:webview:default", "core:app:default", "core:image:default",
                                          "core:resources:default", "core:menu:default", "core:tray:default"}));
  catalogue.emplace("core", std::move(core));

  // The first list decides which permissions exist and the second which of them the default set
  // holds. Here 7 of 14 commands are defaults; others, such as app_hide and set_app_theme, need
  // their own allow permission in a grant.
  catalogue.emplace("core:app", command_manifest({"app_hide", "app_show", "bundle_type", "default_window_icon",
                                                  "fetch_data_store_identifiers", "host_version", "identifier", "name",
                                                  "register_listener", "remove_data_store", "remove_listener",
                                                  "set_app_theme", "set_dock_visibility", "version"},
                                                 allow_all({"version", "name", "host_version", "identifier",
                                                            "bundle_type", "register_listener", "remove_listener"})));
  // Both lists hold the same four commands in a different order. The second order is the one kept
  // in the default set, so the lists are not interchangeable.
  catalogue.emplace("core:event", command_manifest({"emit", "emit_to", "listen", "unlisten"},
                                                   allow_all({"listen", "unlisten", "emit", "emit_to"})));
  catalogue.emplace("core:image", command_manifest({"from_bytes", "from_path", "new", "rgba", "size"},
                                                   allow_all({"new", "from_bytes", "from_path", "rgba", "size"})));
  // All 22 menu commands are in the default set. A command added to the first list alone would
  // exist as a permission but would not reach windows that hold only the default.
  catalogue.emplace("core:menu", command_manifest({"append",
                                                   "create_default",
                                                   "get",
                                                   "insert",
                                                   "is_checked",
                                                   "is_enabled",
                                                   "items",
                                                   "new",
                                                   "popup",
                                                   "prepend",
                                                   "remove",
                                                   "remove_at",
                                                   "set_accelerator",
                                                   "set_as_app_menu",
                                                   "set_as_help_menu_for_nsapp",
                                                   "set_as_window_menu",
                                                   "set_as_windows_menu_for_nsapp",
                                                   "set_checked",
                                                   "set_enabled",
                                                   "set_icon",
                                                   "set_text",
                                                   "text"},
                                                  allow_all({"new",
                                                             "append",
                                                             "prepend",
                                                             "insert",
                                                             "remove",
                                                             "remove_at",
                                                             "items",
                                                             "get",
                                                             "popup",
                                                             "create_default",
                                                             "set_as_app_menu",
                                                             "set_as_window_menu",
                                                             "text",
                                                             "set_text",
                                                             "is_enabled",
                                                             "set_enabled",
                                                             "set_accelerator",
                                                             "set_as_windows_menu_for_nsapp",
                                                             "set_as_help_menu_for_nsapp",
                                                             "is_checked",
                                                             "set_checked",
                                                             "set_icon"})));
  catalogue.emplace("core:path", command_manifest({"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                                                   "resolve", "resolve_directory"},
                                                  allow_all({"resolve_directory", "resolve", "normalize", "join",
                                                             "dirname", "extname", "basename", "is_absolute"})));
  catalogue.emplace("core:resources", command_manifest({"close"}, allow_all({"close"})));
  // All eleven tray commands are defaults, so a window with the core default may create, change
  // and remove tray icons without further rows in its grant.
  catalogue.emplace(
      "core:tray",
      command_manifest(
          {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
           "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
          allow_all({"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                     "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"})));
  // Only four of these commands are defaults: the three that list webviews or read their position
  // and size, and internal_toggle_devtools. Creating, closing, moving or resizing a webview takes
  // an explicit allow permission.
  catalogue.emplace(
      "core:webview",
      command_manifest(
          {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
           "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
           "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
           "webview_hide", "webview_position", "webview_show", "webview_size"},
          allow_all({"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"})));
  // The 26 defaults read window state, apart from internal_toggle_maximize. Commands that change a
  // window, such as set_title, close, start_dragging and the plain toggle_maximize, are left out,
  // so a page that needs one must have its allow permission added to the grant.
  catalogue.emplace("core:window", command_manifest({"available_monitors",
                                                     "center",
                                                     "close",
                                                     "create",
                                                     "current_monitor",
                                                     "cursor_position",
                                                     "destroy",
                                                     "get_all_windows",
                                                     "hide",
                                                     "inner_position",
                                                     "inner_size",
                                                     "internal_toggle_maximize",
                                                     "is_always_on_top",
                                                     "is_closable",
                                                     "is_decorated",
                                                     "is_enabled",
                                                     "is_focused",
                                                     "is_fullscreen",
                                                     "is_maximizable",
                                                     "is_maximized",
                                                     "is_minimizable",
                                                     "is_minimized",
                                                     "is_resizable",
                                                     "is_visible",
                                                     "maximize",
                                                     "minimize",
                                                     "monitor_from_point",
                                                     "outer_position",
                                                     "outer_size",
                                                     "primary_monitor",
                                                     "request_user_attention",
                                                     "scale_factor",
                                                     "set_always_on_bottom",
                                                     "set_always_on_top",
                                                     "set_background_color",
                                                     "set_badge_count",
                                                     "set_badge_label",
                                                     "set_closable",
                                                     "set_content_protected",
                                                     "set_cursor_grab",
                                                     "set_cursor_icon",
                                                     "set_cursor_position",
                                                     "set_cursor_visible",
                                                     "set_decorations",
                                                     "set_effects",
                                                     "set_enabled",
                                                     "set_focus",
                                                     "set_focusable",
                                                     "set_fullscreen",
                                                     "set_icon",
                                                     "set_ignore_cursor_events",
                                                     "set_max_size",
                                                     "set_maximizable",
                                                     "set_min_size",
                                                     "set_minimizable",
                                                     "set_overlay_icon",
                                                     "set_position",
                                                     "set_progress_bar",
                                                     "set_resizable",
                                                     "set_shadow",
                                                     "set_simple_fullscreen",
                                                     "set_size",
                                                     "set_size_constraints",
                                                     "set_skip_taskbar",
                                                     "set_theme",
                                                     "set_title",
                                                     "set_title_bar_style",
                                                     "set_visible_on_all_workspaces",
                                                     "show",
                                                     "start_dragging",
                                                     "start_resize_dragging",
                                                     "theme",
                                                     "title",
                                                     "toggle_maximize",
                                                     "unmaximize",
                                                     "unminimize"},
                                                    allow_all({"get_all_windows",    "scale_factor",
                                                               "inner_position",     "outer_position",
                                                               "inner_size",         "outer_size",
                                                               "is_fullscreen",      "is_minimized",
                                                               "is_maximized",       "is_focused",
                                                               "is_decorated",       "is_resizable",
                                                               "is_maximizable",     "is_minimizable",
                                                               "is_closable",        "is_visible",
                                                               "is_enabled",         "title",
                                                               "current_monitor",    "primary_monitor",
                                                               "monitor_from_point", "available_monitors",
                                                               "cursor_position",    "theme",
                                                               "is_always_on_top",   "internal_toggle_maximize"})));
  catalogue.emplace("dialog", dialog_manifest());
  catalogue.emplace("fs", fs_manifest());
  catalogue.emplace("process", command_manifest({"exit", "restart"}, allow_all({"exit", "restart"})));
  // Of the five shell commands only open is a default. The main window's grant lists both
  // "default" and "allow-open", which lead to this same command; execute, spawn, kill and
  // stdin_write are in neither.
  catalogue.emplace("shell",
                    command_manifest({"execute", "kill", "open", "spawn", "stdin_write"}, allow_all({"open"})));
  // All 14 store commands are defaults. Names such as "get" and "set" also occur in other
  // manifests or could do so; they stay apart because each manifest has its own key in the
  // catalogue.
  catalogue.emplace(
      "store", command_manifest({"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load",
                                 "reload", "reset", "save", "set", "values"},
                                allow_all({"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys",
                                           "values", "entries", "length", "reload", "save"})));
  // The default covers the whole update path, from check to install, so the main window's
  // "updater" row needs no further permissions beside it.
  catalogue.emplace("updater", command_manifest({"check", "download", "download_and_install", "install"},
                                                allow_all({"check", "download", "install", "download_and_install"})));
  return catalogue;
}

}  // namespace vx::config
