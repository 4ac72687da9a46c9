#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.hpp"

namespace vx::history {

// What the history needs of a path's metadata, read with links followed. A folder has a size
// too: the length the file system reports for it.
struct FileMetadata {
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;  // since the Unix epoch; negative before it
  std::uint32_t modified_nanoseconds = 0;
};

// Fails with the system's error text.
Result<FileMetadata> read_file_metadata(const std::filesystem::path& path);

}  // namespace vx::history
