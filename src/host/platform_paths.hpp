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

// The folder the window's web view keeps the page's storage in (browser storage, such as the
// settings the page keeps), inside the application-data folder.
Result<std::filesystem::path> web_view_storage_dir(std::string_view identifier);

// The folder the running program's executable really lies in, every link on the way resolved: a
// program started through a link on the PATH gets the folder it is installed in, which holds its
// resources.
Result<std::filesystem::path> application_resource_dir();

}  // namespace vx::host
