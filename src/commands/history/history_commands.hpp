#pragma once

#include <chrono>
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

// The resolved folder (created when missing) as text.
Result<std::string> get_history_directory(const host::AppHandle& handle, const std::optional<std::string>& history_dir);

// The folder's presentations, newest first; any failure gives no list at all.
Result<std::vector<HistoryFile>> list_history_files(const host::AppHandle& handle,
                                                    const std::optional<std::string>& history_dir);

// Copies the generated presentation at `source_path` into the folder under a new name
// "vellumorix-<kind>-<ms>[-<counter>].pptx". The name only ever holds the whole copy (it is made
// under a hidden name and moved into place), an existing file is never replaced, and the source
// stays where it is. Leftovers of copies cut off earlier are removed first.
Result<HistoryFile> save_history_file(const host::AppHandle& handle, const std::string& source_path,
                                      const std::optional<std::string>& history_dir, const std::string& source_kind,
                                      const Clock& clock = std::chrono::system_clock::now);

}  // namespace vx::history
