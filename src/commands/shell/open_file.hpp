#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "common/result.hpp"
#include "host/system_opener.hpp"

namespace vx::shell {

// Opens a path with its default application and gives the opener's error text on failure.
using Opener = std::function<Result<void>(const std::filesystem::path&)>;

// Opens a file or folder with its default application. A path whose metadata cannot be read
// fails with "File not found: <path>" and launches nothing; a failed launch gives
// "Failed to open file: <opener error>". The path is used exactly as given.
Result<void> open_file(const std::string& path, const Opener& opener = host::open_with_default_application);

}  // namespace vx::shell
