#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"

// The file operations whose exact system behaviour matters: metadata, exclusive creation, atomic
// replacement, moves that never replace, and the open files of downloads. Errors carry the
// system's code and text, and a kind (NotFound, AlreadyExists, ...) that callers may act on.
//
// A path holding a NUL character is refused by every operation here (kind InvalidInput, "the path
// contains a NUL character") before the system sees it: the system would read it cut short at the
// NUL and act on another file.
namespace vx::host {

// What the program needs of a path's metadata, read with links followed. A folder has a size too:
// the length the file system reports for it.
struct FileMetadata {
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;  // since the Unix epoch; negative before it
  std::uint32_t modified_nanoseconds = 0;
};

Result<FileMetadata> file_metadata(const std::filesystem::path& path);

// Creates the folder with all its missing parents; a folder already there is not an error.
Result<void> create_folders(const std::filesystem::path& path);

// Creates one folder whose parent exists; a name already taken fails with kind AlreadyExists.
Result<void> create_folder(const std::filesystem::path& path);

// The whole content of a regular file. Anything else (a folder, a FIFO, a device, a socket) is
// refused with kind InvalidInput and "not a regular file: <path>", without waiting on it: a FIFO
// with no writer would otherwise block the read for good.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Copies `source` to `target`, which is created exclusively: whatever already exists under that
// name (a file, a folder, a link, even a dangling one) is left alone and the error's kind is
// AlreadyExists. A copy that fails part-way removes what it wrote.
Result<void> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Replaces the file's whole content so that readers, and the file after a crash, show either the
// old content or the new one, never a part: the bytes go to a fresh file in the same folder, are
// flushed to disk, and the fresh file is renamed over the target. The file keeps the permissions of
// the file it replaces; a new one gets the usual ones (read-write as the umask allows).
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Moves a file to a new name in the same file system, replacing a file already there.
Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file to a new name in the same file system without ever replacing what is there: when
// the name is taken (by a file, a folder, a link, even a dangling one) the error's kind is
// AlreadyExists and `from` stays where it is. `to` appears at once with the whole file: the file
// system's no-replace rename, or where it has none a hard link to the new name and removal of the
// old one. A file system with neither (no hard links at all) gets `to` created exclusively and
// filled with a copy, and `from` removed; only then can a reader see `to` before it is complete.
Result<void> move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes one file (never a folder).
Result<void> remove_file(const std::filesystem::path& path);

// A file written under a hidden, unique temporary name in a folder ("<prefix><random letters>";
// a prefix that starts with "." keeps it out of ordinary listings), so that nobody takes it for a
// finished file, and then moved into place whole. While the object lives the file is claimed:
// `remove_unclaimed_files` leaves it alone. A writer that never gets to drop it (its process killed
// mid-copy) leaves an unclaimed file behind. Dropping the object removes the file unless it was
// moved into place.
class StagingFile {
 public:
  static Result<StagingFile> create(const std::filesystem::path& folder, std::string_view prefix);

  StagingFile(StagingFile&& other) noexcept;
  StagingFile& operator=(StagingFile&& other) noexcept;
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;
  ~StagingFile();

  const std::filesystem::path& path() const { return path_; }

  // Copies every byte of `source` into the file and flushes it to the disk, so that the file moved
  // into place is whole even after a power cut.
  Result<void> fill_from(const std::filesystem::path& source);

  // `move_without_replacing` to `target`; afterwards the file is no longer this object's to remove.
  Result<void> move_to(const std::filesystem::path& target);

 private:
  StagingFile(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  void release();

  std::filesystem::path path_;
  std::intptr_t handle_ = -1;  // the platform's handle of the open file, which holds the claim
};

// Removes the files in `folder` whose names start with `prefix` and that no live `StagingFile`
// claims: what writers that were killed left behind. Best effort: a file that cannot be removed
// now (or cannot be told apart from one still being written) stays for a later call.
void remove_unclaimed_files(const std::filesystem::path& folder, std::string_view prefix);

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
