#include "host/platform_paths.hpp"

#include <cstdlib>
#include <system_error>

namespace vx::host {
namespace {

// The XDG base folder named by `variable`, else `$HOME/<fallback>`; relative values are ignored
// as the XDG base-directory rules say.
Result<std::filesystem::path> xdg_base(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / fallback;
  return fail("unknown path");
}

}  // namespace

Result<std::filesystem::path> application_data_dir(std::string_view identifier) {
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / identifier;
}

Result<std::filesystem::path> application_cache_dir(std::string_view identifier) {
  auto base = xdg_base("XDG_CACHE_HOME", ".cache");
  if (!base) return base;
  return *base / identifier;
}

Result<std::filesystem::path> web_view_storage_dir(std::string_view identifier) {
  auto data = application_data_dir(identifier);
  if (!data) return data;
  return *data / "webview";
}

Result<std::filesystem::path> application_resource_dir() {
  // The kernel's link names the executable's resolved path (with " (deleted)" after the name once
  // a package upgrade has replaced the file; the folder stays right).
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return fail("unknown path");
  return exe.parent_path();
}

}  // namespace vx::host
