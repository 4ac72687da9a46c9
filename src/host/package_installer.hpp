#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace vx::host {

// Installs an update package that has already been verified, with the system's own installer,
// and waits until the installer has ended. The desktop asks for the administrator's consent; the
// installer asks the user nothing else. `sha256` is the digest of the bytes that were verified (64
// lower-case hex digits); a package that no longer has it is not installed.
// - Linux: a Debian package (".deb"). The privileged step, under pkexec, copies it into a fresh
//   folder only root can write, checks the copy's digest, installs the copy with its dependencies
//   by apt-get and removes it: the user's own folder, where the package was verified, is never
//   read by apt, so nothing can swap the package between the check and the install.
// - Windows: an NSIS installer run with "/P /R", or an MSI package run through msiexec with
//   "/passive" (the passive install mode: a progress display and no questions).
Result<void> install_update_package(const std::filesystem::path& package, std::string_view sha256);

}  // namespace vx::host
