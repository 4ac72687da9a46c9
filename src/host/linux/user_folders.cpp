/*
 * Turns the folder variables HOME, APPCACHE and DOWNLOAD into absolute paths with symbolic links
 * resolved, and finds the running executable. A variable is first looked up, then passed through
 * the link resolver, which also accepts paths whose last components do not exist yet. An unknown
 * variable, an unusable value and a failed resolution all give the same empty result.
 */
#include "host/user_folders.hpp"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/linux/errno_error.hpp"
#include "host/linux/system_path.hpp"
#include "host/platform_paths.hpp"

namespace vx::host {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty or relative value counts as unset.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> unresolved_folder(std::string_view variable, std::string_view identifier) {
  if (variable == "HOME") return absolute_env("HOME");
  if (variable == "APPCACHE") {
    auto cache = application_cache_dir(identifier);
    return cache ? std::optional(*cache) : std::nullopt;
  }
  if (variable == "DOWNLOAD") {
    // The XDG user folder (user-dirs.dirs); a desktop that names none has no download folder.
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (folder == nullptr || folder[0] != '/') return std::nullopt;
    return std::filesystem::path(folder);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> scope_folder(std::string_view variable, std::string_view identifier) {
  auto folder = unresolved_folder(variable, identifier);
  if (!folder) return std::nullopt;
  auto resolved = resolve_through_links(*folder);
  return resolved ? std::optional(*resolved) : std::nullopt;
}

Result<std::filesystem::path> resolve_through_links(const std::filesystem::path& path) {
  if (auto checked = refuse_embedded_nul(path); !checked) return checked.error();
  if (!path.is_absolute()) return fail(ErrorKind::InvalidInput, "not an absolute path: " + path.string());
  std::filesystem::path existing = path.lexically_normal();
  if (existing.filename().empty() && existing.has_relative_path()) existing = existing.parent_path();
  std::filesystem::path tail;
  while (true) {
    // Given a null buffer, realpath allocates its result with malloc, hence std::free.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(existing.c_str(), nullptr), &std::free);
    // Joining an empty tail would append a trailing slash.
    if (real) return tail.empty() ? std::filesystem::path(real.get()) : std::filesystem::path(real.get()) / tail;
    // Errors such as EACCES or ELOOP do not mean a missing component, so they end the search.
    if (errno != ENOENT && errno != ENOTDIR) return errno_error(errno);
    // The root is its own parent, so climbing further would loop forever.
    if (!existing.has_relative_path()) return errno_error(ENOENT);
    // With only /home/u existing, /home/u/new/x gives the tail "x", then "new/x", which is joined
    // to the resolved /home/u.
    tail = tail.empty() ? existing.filename() : existing.filename() / tail;
    existing = existing.parent_path();
  }
}

Result<std::filesystem::path> running_program_path() {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath("/proc/self/exe", nullptr), &std::free);
  if (!real) return errno_error(errno);
  return std::filesystem::path(real.get());
}

}  // namespace vx::host
