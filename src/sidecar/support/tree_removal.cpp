/*
 * Chains a rename and a deletion: an error of move_aside ends remove_tree, while a failed deletion
 * is only logged.
 */
#include "sidecar/support/tree_removal.hpp"

#include <system_error>

#include "common/log.hpp"
#include "sidecar/support/log_target.hpp"

namespace vx::sidecar {

namespace fs = std::filesystem;

Result<std::optional<fs::path>> move_aside(const fs::path& folder) {
  std::error_code ec;
  // Links are not followed, so a dangling link in the folder's place still counts as something to
  // move.
  auto status = fs::symlink_status(folder, ec);
  if (ec || !fs::exists(status)) return std::optional<fs::path>();
  fs::path aside = folder.parent_path() / (".remove-" + folder.filename().string());
  fs::remove_all(aside, ec);
  // This overwrites ec, so a failed deletion above matters only if it makes the rename fail.
  fs::rename(folder, aside, ec);
  if (ec) return os_error(ec);
  return std::optional<fs::path>(aside);
}

void discard(const fs::path& moved) {
  std::error_code ec;
  fs::remove_all(moved, ec);
  if (ec) log::warn(kLogTarget, "Could not delete " + moved.string() + ": " + os_error_text(ec));
}

Result<void> remove_tree(const fs::path& folder) {
  auto moved = move_aside(folder);
  if (!moved) return moved.error();
  if (*moved) discard(**moved);
  return {};
}

}  // namespace vx::sidecar
