/*
 * Creates folders, writes small record files through an atomic replacement, and tests for files or
 * for a tag inside them. The writers report errors as results, while the tests turn a failure into
 * false.
 */
#include "sidecar/state/provisioning_files.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "common/unicode_text.hpp"
#include "host/file_system.hpp"

namespace vx::sidecar {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) { return host::file_metadata(path).ok(); }

Result<void> create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // `create_directories` returns false for a folder that already exists, so only `ec` tells a
  // failure.
  if (ec) return os_error(ec);
  return {};
}

Result<void> write_manifest(const fs::path& file, const nlohmann::ordered_json& object) {
  // Paths are bytes on some systems: what is not UTF-8 is replaced rather than refused.
  std::string text = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return host::write_file_atomically(file, text + "\n");
}

Result<void> write_marker(const fs::path& file) { return host::write_file_atomically(file, "1"); }

bool file_contains_tag(const fs::path& file, std::string_view tag) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  // The tag may stand anywhere, even inside a longer word, and an empty tag matches any valid
  // text.
  return is_valid_utf8(text) && text.find(tag) != std::string::npos;
}

}  // namespace vx::sidecar
