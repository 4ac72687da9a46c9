/*
 * Creates a uniquely named temporary folder and ties its life to an object: moving hands the path
 * on, and the destructor deletes the folder with its contents. An empty path means nothing is
 * owned.
 */
#include "host/private_folder.hpp"

#include <stdlib.h>  // mkdtemp

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "host/linux/errno_error.hpp"

namespace vx::host {

Result<PrivateFolder> PrivateFolder::create(std::string_view prefix, const std::filesystem::path& parent) {
  std::filesystem::path base = parent;
  if (base.empty()) {
    std::error_code ec;
    base = std::filesystem::temp_directory_path(ec);
    if (ec) return os_error(ec).with_context("Failed to find the temporary folder");
  }
  // mkdtemp makes the folder with mode 0700 under a name nobody could have taken before.
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so `pattern` then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return errno_error(errno).with_context("Failed to create a temporary folder in " + base.string());
  }
  return PrivateFolder(std::filesystem::path(pattern));
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    // The folder held so far goes first; overwriting its path would leave it on disk.
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

PrivateFolder::~PrivateFolder() { remove(); }

void PrivateFolder::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace vx::host
