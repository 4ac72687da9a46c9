#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace vx::sidecar {

// Replaces the file's whole content so that readers, and the file after a crash, show either the
// old content or the new one, never a part: the bytes go to a fresh file in the same folder, are
// flushed to disk, and the fresh file is renamed over the target. The error is the system's text.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace vx::sidecar
