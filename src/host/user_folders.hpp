#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"

// The folders the file-system scope is written in, and the resolved form of the paths it checks.
namespace vx::host {

// The folder a scope variable ("APPCACHE", "DOWNLOAD", "HOME") names on this system for the
// application `identifier`, links resolved; nothing for a variable the program does not use or a
// folder the system does not define.
std::optional<std::filesystem::path> scope_folder(std::string_view variable, std::string_view identifier);

// The absolute `path` with every link resolved in the part of it that exists; the components
// below the deepest existing folder are appended as written.
Result<std::filesystem::path> resolve_through_links(const std::filesystem::path& path);

// The running program's own file, resolved now: asked again after a package upgrade replaced the
// program, the system would name the deleted file instead.
Result<std::filesystem::path> running_program_path();

}  // namespace vx::host
