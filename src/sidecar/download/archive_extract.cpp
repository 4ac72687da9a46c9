#include "sidecar/download/archive_extract.hpp"

#include <algorithm>
#include <system_error>

#include "host/child_process.hpp"
#include "sidecar/support/tree_removal.hpp"

namespace vx::sidecar {

namespace fs = std::filesystem;

namespace {

// Whether `relative` below `base` is a folder reached through folders only. A link anywhere on the
// way would make the rename below move whatever it points to, outside the app's folders, or put a
// link where the install belongs.
bool is_real_folder_below(const fs::path& base, const fs::path& relative) {
  fs::path step = base;
  for (const fs::path& part : relative) {
    if (part.empty()) continue;
    step /= part;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(step, ec)) || ec) return false;
  }
  return true;
}

}  // namespace

Result<void> extract_archive(const fs::path& archive, const std::string& root, const fs::path& destination, bool gzip) {
  if (destination.empty() || !destination.has_relative_path()) {
    return fail(ErrorKind::InvalidInput, "Invalid destination " + destination.string());
  }
  fs::path parent = destination.parent_path();
  std::error_code ec;
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return os_error(ec).with_context("Failed to create " + parent.string());
  }

  std::string folder_name = root;
  std::ranges::replace(folder_name, '/', '-');
  fs::path temporary = parent / (".extract-" + folder_name);
  // Whatever an earlier, interrupted extraction left behind goes first.
  fs::remove_all(temporary, ec);
  ec.clear();
  fs::create_directories(temporary, ec);
  if (ec) return os_error(ec).with_context("Failed to create " + temporary.string());

  auto tar =
      host::spawn_child(host::ChildSpec{.program = "tar",
                                        .args = {gzip ? "-xzf" : "-xf", archive.string(), "-C", temporary.string()},
                                        .stdout_mode = host::ChildOutput::Inherit,
                                        .stderr_mode = host::ChildOutput::Inherit,
                                        .die_with_parent = true});
  if (!tar) return tar.error().with_context("Failed to run tar");
  auto exit = (*tar)->wait();
  if (!exit) return exit.error().with_context("Failed to run tar");
  if (!exit->success()) return fail("Failed to extract " + archive.string());

  fs::path extracted = temporary / root;
  if (!is_real_folder_below(temporary, root)) {
    return fail("Archive " + archive.string() + " did not contain expected root " + root);
  }

  const std::string install_failed =
      "Failed to install extracted runtime/model " + extracted.string() + " -> " + destination.string();
  // The old destination leaves its place in one step before the new one takes it, so a failure (or
  // the end of the process) in between leaves the old destination or none, never a half-deleted one
  // that still looks complete.
  auto old = move_aside(destination);
  if (!old) return old.error().with_context(install_failed);
  fs::rename(extracted, destination, ec);
  if (ec) {
    Error error = os_error(ec).with_context(install_failed);
    std::error_code restore;
    if (*old) fs::rename(**old, destination, restore);
    return error;
  }
  if (*old) discard(**old);
  fs::remove_all(temporary, ec);
  return {};
}

}  // namespace vx::sidecar
