#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace vx::host::debian {

// What install_update_package does on Linux, with the program that asks for the administrator's
// consent given: "pkexec" in the program, a stand-in in tests. Runs
// `<elevator> apt-get install --yes <package>` and reads pkexec's and apt-get's exit codes.
Result<void> install_deb(const std::filesystem::path& elevator, const std::filesystem::path& package);

}  // namespace vx::host::debian
