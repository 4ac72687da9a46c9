#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/plugin_commands.hpp"

// The small plugins: folders, the shell opener and the restart.
namespace vx::host {

// The path service's number for the application's cache folder.
inline constexpr int kAppCacheDirectory = 16;

// "plugin:path|resolve_directory" {directory} -> the folder's path; the cache folder is the one
// the program offers.
void add_path_commands(PluginCommands& commands, std::string identifier);

// "plugin:shell|open" {path: url} -> null: http and https addresses only, in the desktop's browser.
void add_shell_commands(PluginCommands& commands);

// How the program starts again: the program file resolved when it started, its arguments, and
// how the running one ends once the new one is under way.
struct Relaunch {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::function<void()> quit;
};

// "plugin:process|restart" -> starts the program again and ends this one.
void add_process_commands(PluginCommands& commands, Relaunch relaunch);

}  // namespace vx::host
