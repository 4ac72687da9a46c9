#pragma once

#include <filesystem>
#include <string>

#include "common/unicode_text.hpp"

namespace vx::history {

// A path as text for records and messages: bytes that are not UTF-8 become U+FFFD.
inline std::string path_text(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

}  // namespace vx::history
