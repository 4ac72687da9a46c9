#pragma once

#include <filesystem>
#include <optional>

#include "common/result.hpp"

// Removing and replacing provisioned folders so that no failure, and no end of the process half-way,
// leaves a half-deleted folder in a place where a later run would trust it: the folder is first
// renamed out of its place (one atomic step), and only then deleted.
namespace vx::sidecar {

// Renames the folder to ".remove-<name>" beside it (an older folder of that name is deleted first)
// and gives that new path; nothing when there was nothing to move.
Result<std::optional<std::filesystem::path>> move_aside(const std::filesystem::path& folder);

// Deletes a folder moved aside; what cannot be deleted is logged and left there, out of the way.
void discard(const std::filesystem::path& moved);

// Takes the folder out of its place and deletes it. Fails only when it cannot be moved away.
Result<void> remove_tree(const std::filesystem::path& folder);

}  // namespace vx::sidecar
