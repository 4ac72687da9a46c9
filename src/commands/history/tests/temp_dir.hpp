#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>

#include "commands/history/history_file.hpp"
#include "support/temp_files.hpp"

namespace vx::history::test_files {

using vx::testing::read_file;
using vx::testing::TempDir;
using vx::testing::write_file;

// Sets the last-write time (milliseconds since the epoch, negative before it) of a file or folder.
inline void set_modified_ms(const std::filesystem::path& path, std::int64_t ms) {
  const std::chrono::sys_time<std::chrono::milliseconds> time{std::chrono::milliseconds(ms)};
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(time));
}

}  // namespace vx::history::test_files

namespace vx::history {

// Readable records in failure messages.
inline void PrintTo(const HistoryFile& file, std::ostream* out) {
  *out << "{" << file.name << ", " << file.path << ", " << file.size << ", " << file.modified << "}";
}

}  // namespace vx::history
