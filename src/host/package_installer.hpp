#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace vx::host {

// Installs an update package that has already been verified, with the system's own installer,
// and waits until the installer has ended. The desktop asks for the administrator's consent; the
// installer asks the user nothing else.
// - Linux: a Debian package (".deb"), installed with its dependencies by apt-get under pkexec.
// - Windows: an NSIS installer run with "/P /R", or an MSI package run through msiexec with
//   "/passive" (the passive install mode: a progress display and no questions).
Result<void> install_update_package(const std::filesystem::path& package);

}  // namespace vx::host
