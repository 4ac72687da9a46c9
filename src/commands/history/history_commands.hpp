#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/history/history_file.hpp"
#include "common/result.hpp"
#include "host/app_handle.hpp"

// The history commands: the folder in use, its presentations, and saving a new one into it.
namespace vx::history {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// One step through a folder's listing: the next entry's path, nothing at the end, or why that
// entry could not be read.
using NextFolderEntry = std::function<Result<std::optional<std::filesystem::path>>()>;
// Opens a folder's listing of its own entries, in the order the system gives them.
using FolderReader = std::function<Result<NextFolderEntry>(const std::filesystem::path&)>;

// The system's listing of the folder.
Result<NextFolderEntry> read_folder(const std::filesystem::path& folder);

// The resolved folder (created when missing) as text.
Result<std::string> get_history_directory(const host::AppHandle& handle, const std::optional<std::string>& history_dir);

// The folder's presentations, newest first; any failure gives no list at all.
Result<std::vector<HistoryFile>> list_history_files(const host::AppHandle& handle,
                                                    const std::optional<std::string>& history_dir,
                                                    const FolderReader& reader = read_folder);

// Copies the generated presentation at `source_path` into the folder under a new name
// "vellumorix-<kind>-<ms>[-<counter>].pptx". The name only ever holds the whole copy (it is made
// under a hidden name and moved into place), an existing file is never replaced, and the source
// stays where it is. Leftovers of copies cut off earlier are removed first.
Result<HistoryFile> save_history_file(const host::AppHandle& handle, const std::string& source_path,
                                      const std::optional<std::string>& history_dir, const std::string& source_kind,
                                      const Clock& clock = std::chrono::system_clock::now);

}  // namespace vx::history
