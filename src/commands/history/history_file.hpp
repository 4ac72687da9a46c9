#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace vx::history {

// One presentation in the history folder.
struct HistoryFile {
  std::string name;            // last path component; "slides.pptx" when it is not UTF-8
  std::string path;            // full path, invalid UTF-8 replaced by U+FFFD
  std::uint64_t size = 0;      // bytes
  std::uint64_t modified = 0;  // last write in whole milliseconds since the Unix epoch; 0 = unknown

  bool operator==(const HistoryFile&) const = default;
};

// The record of `path`, or "Unable to inspect history file <path>: <system error>".
Result<HistoryFile> inspect_history_file(const std::filesystem::path& path);

// By modified, newest first; records with equal times keep their order.
void sort_history_newest_first(std::vector<HistoryFile>& files);

// {"name", "path", "size", "modified"} in that order, size and modified as JSON integers.
nlohmann::ordered_json serialize_history_file(const HistoryFile& file);

}  // namespace vx::history
