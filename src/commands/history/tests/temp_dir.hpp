#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <ostream>
#include <string>

#include "commands/history/history_file.hpp"
#include "support/temp_files.hpp"

namespace vx::history::test_files {

using vx::testing::read_file;
using vx::testing::TempDir;
using vx::testing::write_file;

// Sets the last-write time (milliseconds since the epoch, negative before it) of a file or folder.
inline void set_modified_ms(const std::filesystem::path& path, std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  std::int64_t rest = ms % 1000;
  if (rest < 0) {
    seconds -= 1;
    rest += 1000;
  }
  struct timespec times[2];
  times[0] = {static_cast<time_t>(seconds), static_cast<long>(rest * 1'000'000)};
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

}  // namespace vx::history::test_files

namespace vx::history {

// Readable records in failure messages.
inline void PrintTo(const HistoryFile& file, std::ostream* out) {
  *out << "{" << file.name << ", " << file.path << ", " << file.size << ", " << file.modified << "}";
}

}  // namespace vx::history
