#include "commands/shell/open_file.hpp"

#include <system_error>

namespace vx::shell {

Result<void> open_file(const std::string& path, const Opener& opener) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return fail("File not found: " + path);
  auto opened = opener(path);
  if (!opened) return fail("Failed to open file: " + opened.error());
  return {};
}

}  // namespace vx::shell
