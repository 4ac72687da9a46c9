/*
 * Turns paths into history records, orders the records and writes them as JSON. The size comes
 * from a metadata read that must succeed; the time comes from a second read that may fail, and an
 * unknown time of 0 sorts behind the known later ones.
 */
#include "commands/history/history_file.hpp"

#include <algorithm>

#include "commands/history/path_text.hpp"
#include "common/unicode_text.hpp"
#include "host/file_system.hpp"

namespace vx::history {
namespace {

std::string file_name_text(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  // A path ending in a slash has an empty file name, which gets the fallback too.
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "slides.pptx";
  return name;
}

// Read on its own: a time that cannot be read, or lies before 1970, is unknown (0) and does not
// keep the file out of the list.
std::uint64_t modified_milliseconds(const std::filesystem::path& path) {
  auto metadata = host::file_metadata(path);
  if (!metadata || metadata->modified_seconds < 0) return 0;
  // For example, 1700000000 s and 123999999 ns give 1700000000123; the rest of the millisecond is
  // dropped.
  return static_cast<std::uint64_t>(metadata->modified_seconds) * 1000 + metadata->modified_nanoseconds / 1'000'000;
}

}  // namespace

Result<HistoryFile> inspect_history_file(const std::filesystem::path& path) {
  auto metadata = host::file_metadata(path);
  if (!metadata) return metadata.error().with_context("Unable to inspect history file " + path_text(path));
  HistoryFile file;
  file.name = file_name_text(path);
  file.path = path_text(path);
  file.size = metadata->size;
  file.modified = modified_milliseconds(path);
  return file;
}

void sort_history_newest_first(std::vector<HistoryFile>& files) {
  // The comparison must stay strict: with >= two equal times would each come before the other,
  // which the sort does not allow.
  std::stable_sort(files.begin(), files.end(),
                   [](const HistoryFile& a, const HistoryFile& b) { return a.modified > b.modified; });
}

nlohmann::ordered_json serialize_history_file(const HistoryFile& file) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["name"] = file.name;
  json["path"] = file.path;
  json["size"] = file.size;
  json["modified"] = file.modified;
  return json;
}

}  // namespace vx::history
