#pragma once

#include <filesystem>

#include "common/result.hpp"

// The three ways `move_without_replacing` can move a file, best first; it falls back to the next
// when the file system cannot do one at all. Each leaves a taken name alone (kind AlreadyExists).
namespace vx::host::no_replace {

// The file system's own no-replace rename.
Result<void> by_rename(const std::filesystem::path& from, const std::filesystem::path& to);
// A hard link under the new name, created exclusively, then the old name removed.
Result<void> by_link(const std::filesystem::path& from, const std::filesystem::path& to);
// The new name created exclusively and filled with a copy, then the old name removed.
Result<void> by_copy(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vx::host::no_replace
