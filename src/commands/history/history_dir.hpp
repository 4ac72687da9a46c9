#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "host/app_handle.hpp"

namespace vx::history {

// "History" in the app data directory: the history folder while the user has chosen none.
Result<std::filesystem::path> default_history_dir(const host::AppHandle& handle);

// The history folder in use, created with its missing parents: the user's folder when
// `history_dir` holds more than white space (trimmed, otherwise used as written), else "History"
// in the app data directory. Resolved anew on every call.
Result<std::filesystem::path> resolve_history_dir(const host::AppHandle& handle,
                                                  const std::optional<std::string>& history_dir);

}  // namespace vx::history
