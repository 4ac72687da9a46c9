#pragma once

#include "host/permissions.hpp"

namespace vx::config {

// Every permission a grant can name, for the host's core modules and the six plugins the
// application uses, built from the command lists and the naming rule: "allow-"/"deny-" and the
// command with "_" written "-", plus the file-system plugin's groups, scopes and sets.
host::PermissionCatalogue build_permission_catalogue();

}  // namespace vx::config
