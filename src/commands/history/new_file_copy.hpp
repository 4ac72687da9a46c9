#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace vx::history {

enum class NewFileCopy { Copied, NameTaken };

// Copies `source` to `target`, which is created exclusively: whatever already exists under that
// name (a file, a folder, a link, even a dangling one) is left alone and NameTaken is given.
// A copy that fails part-way removes what it wrote. Errors carry the system's error text.
Result<NewFileCopy> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace vx::history
