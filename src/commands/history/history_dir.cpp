/*
 * Picks the history folder and makes sure it exists before its path is handed out. A chosen folder
 * wins over the default, and the app data directory is looked up only when there is no choice, so
 * a chosen folder works even where that lookup fails.
 */
#include "commands/history/history_dir.hpp"

#include "commands/history/path_text.hpp"
#include "common/unicode_text.hpp"
#include "host/file_system.hpp"

namespace vx::history {
namespace {

Result<std::filesystem::path> chosen_or_default_dir(const host::AppHandle& handle,
                                                    const std::optional<std::string>& history_dir) {
  if (history_dir) {
    std::string_view chosen = trim_unicode_whitespace(*history_dir);
    if (!chosen.empty()) return std::filesystem::path(chosen);
  }
  return default_history_dir(handle);
}

}  // namespace

Result<std::filesystem::path> default_history_dir(const host::AppHandle& handle) {
  auto app_data = handle.app_data_dir();
  if (!app_data) return app_data.error().with_context("Unable to resolve app data directory");
  return *app_data / "History";
}

Result<std::filesystem::path> resolve_history_dir(const host::AppHandle& handle,
                                                  const std::optional<std::string>& history_dir) {
  auto dir = chosen_or_default_dir(handle, history_dir);
  if (!dir) return dir;
  // Runs on every call, so a folder deleted since the last command is made again.
  if (auto created = host::create_folders(*dir); !created) {
    return created.error().with_context("Unable to create history directory " + path_text(*dir));
  }
  return dir;
}

}  // namespace vx::history
