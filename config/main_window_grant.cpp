/*
 * Turns a fixed list of plugin and permission names into the resolved grant of the main window.
 * The rows hold names only; the catalogue passed in supplies the commands and paths behind them. A
 * name the catalogue lacks ends in std::logic_error.
 */
#include "config/main_window_grant.hpp"

#include <stdexcept>
#include <string>

namespace vx::config {

// Built on the first call; later calls return a reference to the same vector.
const std::vector<host::GrantRow>& main_window_grant_rows() {
  static const std::vector<host::GrantRow> rows = {
      {"core", "default"},
      {"dialog", "default"},
      {"dialog", "allow-open"},
      {"dialog", "allow-save"},
      {"fs", "default"},
      {"fs", "allow-appcache-read-recursive"},
      {"fs", "allow-appcache-write-recursive"},
      {"fs", "allow-download-write-recursive"},
      {"fs", "allow-home-read-recursive"},
      {"fs", "allow-home-write-recursive"},
      {"fs", "write-all"},
      {"fs", "allow-mkdir"},
      {"fs", "allow-exists"},
      {"fs", "allow-read"},
      {"shell", "default"},
      {"shell", "allow-open"},
      {"store", "default"},
      {"process", "default"},
      {"updater", "default"},
  };
  return rows;
}

host::ResolvedGrant build_main_window_grant(const host::PermissionCatalogue& catalogue) {
  host::GrantEntry entry;
  entry.local = true;
  entry.windows = {"main"};
  std::string unknown;
  // On failure the missing name comes back through unknown, and the exception text carries it.
  auto grant = host::resolve_grant(catalogue, main_window_grant_rows(), entry, &unknown);
  // Every name is built in: a missing one is a fault of the build, fatal at start-up.
  if (!grant) throw std::logic_error("the main window's grant names an unknown permission: " + unknown);
  return std::move(*grant);
}

}  // namespace vx::config
