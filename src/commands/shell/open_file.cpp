#include "commands/shell/open_file.hpp"

#include <system_error>

namespace vx::shell {

Result<void> open_file(const std::string& path, const Opener& opener) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Every failure to read the path's metadata reads "not found"; the kind and code keep the cause.
  if (ec) return os_error(ec).with_message("File not found: " + path);
  if (!std::filesystem::exists(status)) return fail(ErrorKind::NotFound, "File not found: " + path);
  auto opened = opener(path);
  if (!opened) return opened.error().with_context("Failed to open file");
  return {};
}

}  // namespace vx::shell
