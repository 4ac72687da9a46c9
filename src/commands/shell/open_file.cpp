#include "commands/shell/open_file.hpp"

#include "host/file_system.hpp"

namespace vx::shell {

Result<void> open_file(const std::string& path, const Opener& opener) {
  // Every failure to read the path's metadata reads "not found" (a path the system would read
  // cut short at a NUL among them); the kind and code keep the cause.
  if (auto metadata = host::file_metadata(path); !metadata) {
    return metadata.error().with_message("File not found: " + path);
  }
  auto opened = opener(path);
  if (!opened) return opened.error().with_context("Failed to open file");
  return {};
}

}  // namespace vx::shell
