#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

// The file operations whose exact system behaviour matters: metadata, exclusive creation, atomic
// replacement, and the open files of downloads. Errors carry the system's code and text, and a
// kind (NotFound, AlreadyExists, ...) that callers may act on.
namespace vx::host {

// What the program needs of a path's metadata, read with links followed. A folder has a size too:
// the length the file system reports for it.
struct FileMetadata {
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;  // since the Unix epoch; negative before it
  std::uint32_t modified_nanoseconds = 0;
};

Result<FileMetadata> file_metadata(const std::filesystem::path& path);

// Copies `source` to `target`, which is created exclusively: whatever already exists under that
// name (a file, a folder, a link, even a dangling one) is left alone and the error's kind is
// AlreadyExists. A copy that fails part-way removes what it wrote.
Result<void> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Replaces the file's whole content so that readers, and the file after a crash, show either the
// old content or the new one, never a part: the bytes go to a fresh file in the same folder, are
// flushed to disk, and the fresh file is renamed over the target.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Moves a file to a new name in the same file system, replacing a file already there.
Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes one file (never a folder).
Result<void> remove_file(const std::filesystem::path& path);

// A file opened through the system's own calls; closed when dropped.
class File {
 public:
  enum class Mode {
    Read,
    Truncate,  // write from the start; created when missing
    Append,    // write at the end; created when missing
  };

  static Result<File> open(const std::filesystem::path& path, Mode mode);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Up to `size` bytes; 0 at the end of the file.
  Result<std::size_t> read(char* buffer, std::size_t size);
  Result<void> write_all(std::string_view bytes);
  // The length of the open file.
  Result<std::uint64_t> size() const;

 private:
  explicit File(std::intptr_t handle) : handle_(handle) {}
  void close();

  std::intptr_t handle_ = -1;  // the platform's handle of the open file
};

}  // namespace vx::host
