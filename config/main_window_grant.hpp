#pragma once

#include "host/permissions.hpp"

namespace vx::config {

// The main window's grant as defined: the permissions and sets of the catalogue it holds, in order,
// for the window "main" and the application's own pages.
const std::vector<host::GrantRow>& main_window_grant_rows();

// The grant resolved against the catalogue: 136 command keys, and the file-system scope of the
// cache, download and home folders, each with everything below it.
host::ResolvedGrant build_main_window_grant(const host::PermissionCatalogue& catalogue);

}  // namespace vx::config
