#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace vx::host::debian {

// The programs and the folder the privileged step uses: pkexec, apt-get and /var/cache in the
// program, stand-ins in tests.
struct InstallTools {
  std::filesystem::path elevator = "pkexec";
  std::filesystem::path apt_get = "/usr/bin/apt-get";
  // Where the root-only folder of the copy is made; it must be root's alone to write, too.
  std::filesystem::path copy_parent = "/var/cache";
};

// What install_update_package does on Linux: runs, through the elevator, a shell that copies the
// package into a fresh folder in `copy_parent` (root's, mode 0755), compares the copy's SHA-256
// with `sha256`, runs `<apt_get> install --yes <copy>` and removes the folder whatever happened.
// Tells pkexec's own refusals (126, 127) from the step's failures by their exit codes: the step
// gives each of its own (the copy, the digest, apt-get that cannot be run, a copy that is not the
// verified package) a code of its own, and apt-get's failure its code.
Result<void> install_deb(const InstallTools& tools, const std::filesystem::path& package, std::string_view sha256);

}  // namespace vx::host::debian
