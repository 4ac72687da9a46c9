#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/result.hpp"

// The small files with which provisioning records a finished step: JSON manifests, marker files and
// the version tags searched for in them.
namespace vx::sidecar {

// Whether the path's metadata can be read (links followed): how provisioning tests presence.
bool path_exists(const std::filesystem::path& path);

// Creates the folder and its missing ancestors; the error is the system's.
Result<void> create_folder(const std::filesystem::path& folder);

// Writes the object as one compact line followed by a line feed. The file is replaced in one step,
// so a reader (or a later run after a crash) sees the old manifest or the new one, never a part.
Result<void> write_manifest(const std::filesystem::path& file, const nlohmann::ordered_json& object);

// Writes a marker file: the single character "1", no line end.
Result<void> write_marker(const std::filesystem::path& file);

// Whether the file reads as UTF-8 text that contains the tag; false for a missing, unreadable or
// non-UTF-8 file.
bool file_contains_tag(const std::filesystem::path& file, std::string_view tag);

}  // namespace vx::sidecar
