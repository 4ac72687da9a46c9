#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace vx::host {

// The per-user application-data folder joined with `identifier`; "unknown path" when the
// platform folder cannot be resolved.
Result<std::filesystem::path> application_data_dir(std::string_view identifier);

// The per-user cache folder joined with `identifier`.
Result<std::filesystem::path> application_cache_dir(std::string_view identifier);

// The folder of the running program's executable.
Result<std::filesystem::path> application_resource_dir();

}  // namespace vx::host
