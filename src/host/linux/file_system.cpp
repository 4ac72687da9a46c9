#include "host/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "host/linux/errno_error.hpp"
#include "host/linux/no_replace_move.hpp"
#include "host/linux/system_path.hpp"

namespace vx::host {
namespace {

Error last_error() { return errno_error(errno); }

// 0666 less the process's umask, read without changing it (umask(2) would, for every thread).
mode_t new_file_mode() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  unsigned mask = 022;
  if (status != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    }
    std::fclose(status);
  }
  return static_cast<mode_t>(0666 & ~mask);
}

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and gives errno of a failed close (0 on success): a delayed write error on
  // some file systems only shows here.
  int close_now() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Writes all bytes; gives 0 or the errno of the failed write.
int write_all_to(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Copies every byte from `from` to `to`; gives 0 or the errno of the failed read or write.
int copy_bytes(int from, int to) {
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const ssize_t count = ::read(from, buffer.data(), buffer.size());
    if (count == 0) return 0;
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (int error = write_all_to(to, buffer.data(), static_cast<std::size_t>(count)); error != 0) return error;
  }
}

// Flushes the file's content to the disk. A file system that has no such thing is not an error.
int flush_to_disk(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL || errno == EOPNOTSUPP) return 0;
  return errno;
}

// The errors of a file system that cannot do what was asked at all, as opposed to failing at it.
// (ENOTSUP and EOPNOTSUPP are one code on Linux.)
bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

std::string random_letters(std::size_t count) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) letters.push_back(kLetters[pick(random)]);
  return letters;
}

}  // namespace

Result<FileMetadata> file_metadata(const std::filesystem::path& path) {
  if (auto checked = refuse_embedded_nul(path); !checked) return checked.error();
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return last_error();
  FileMetadata metadata;
  metadata.size = static_cast<std::uint64_t>(status.st_size);
  metadata.modified_seconds = status.st_mtim.tv_sec;
  metadata.modified_nanoseconds = static_cast<std::uint32_t>(status.st_mtim.tv_nsec);
  return metadata;
}

Result<void> create_folders(const std::filesystem::path& path) {
  if (auto checked = refuse_embedded_nul(path); !checked) return checked;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return os_error(ec);
  return {};
}

Result<void> create_folder(const std::filesystem::path& path) {
  if (auto checked = refuse_embedded_nul(path); !checked) return checked;
  if (::mkdir(path.c_str(), 0777) < 0) return last_error();
  return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  if (auto checked = refuse_embedded_nul(path); !checked) return checked.error();
  auto not_regular = [&] { return fail(ErrorKind::InvalidInput, "not a regular file: " + path.string()); };
  // Looked at before opening, so that a device is never opened; looked at again once open, for
  // what took the name in between. Opening without blocking keeps a FIFO from holding the call.
  struct stat info {};
  if (::stat(path.c_str(), &info) < 0) return last_error();
  if (!S_ISREG(info.st_mode)) return not_regular();
  FileDescriptor input(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!input.valid()) return last_error();
  if (::fstat(input.get(), &info) < 0) return last_error();
  if (!S_ISREG(info.st_mode)) return not_regular();
  if (int flags = ::fcntl(input.get(), F_GETFL); flags < 0 || ::fcntl(input.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return last_error();
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::array<char, 1 << 16> buffer{};
  while (true) {
    const ssize_t got = ::read(input.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return bytes;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

Result<void> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (auto checked = refuse_embedded_nul(source); !checked) return checked;
  if (auto checked = refuse_embedded_nul(target); !checked) return checked;
  FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.valid()) return last_error();

  FileDescriptor output(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!output.valid()) return last_error();

  int error = copy_bytes(input.get(), output.get());
  const int close_error = output.close_now();
  if (error == 0) error = close_error;
  if (error != 0) {
    // This call created the name, so what lies under it is the truncated copy.
    ::unlink(target.c_str());
    return errno_error(error);
  }
  return {};
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  if (auto checked = refuse_embedded_nul(target); !checked) return checked;
  std::filesystem::path folder = target.parent_path();
  // A unique name per writer, so two writers at once never share the fresh file.
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return last_error();

  Result<void> written;
  // mkostemp makes the file private; give it the mode the file it replaces had, or a new file's.
  struct stat old {};
  ::fchmod(fd, ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : new_file_mode());
  if (int error = write_all_to(fd, bytes.data(), bytes.size()); error != 0) written = errno_error(error);
  if (written && ::fsync(fd) < 0) written = last_error();
  if (::close(fd) < 0 && written) written = last_error();
  if (written && ::rename(pattern.c_str(), target.c_str()) < 0) written = last_error();
  if (!written) {
    ::unlink(pattern.c_str());
    return written;
  }

  // Makes the rename itself durable; the content is already safe, so a failure here is not one.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto checked = refuse_embedded_nul(from); !checked) return checked;
  if (auto checked = refuse_embedded_nul(to); !checked) return checked;
  if (::rename(from.c_str(), to.c_str()) < 0) return last_error();
  return {};
}

Result<void> move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto checked = refuse_embedded_nul(from); !checked) return checked;
  if (auto checked = refuse_embedded_nul(to); !checked) return checked;
  auto renamed = no_replace::by_rename(from, to);
  if (renamed || !unsupported(renamed.error().os_code)) return renamed;
  auto linked = no_replace::by_link(from, to);
  // EPERM is how file systems without hard links (FAT, exFAT) refuse one.
  if (linked || !(linked.error().os_code == EPERM || unsupported(linked.error().os_code))) return linked;
  return no_replace::by_copy(from, to);
}

Result<void> no_replace::by_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) < 0) return last_error();
  return {};
}

Result<void> no_replace::by_link(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::link(from.c_str(), to.c_str()) < 0) return last_error();
  // The file is in place under its new name; an old name that stays is only a second name.
  ::unlink(from.c_str());
  return {};
}

Result<void> no_replace::by_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto copied = copy_to_new_file(from, to); !copied) return copied;
  ::unlink(from.c_str());
  return {};
}

Result<void> remove_file(const std::filesystem::path& path) {
  if (auto checked = refuse_embedded_nul(path); !checked) return checked;
  if (::unlink(path.c_str()) < 0) return last_error();
  return {};
}

// The claim is an exclusive advisory lock on the open file: the system drops it when the process
// ends, however it ends, so a killed writer's file is unclaimed at once.
Result<StagingFile> StagingFile::create(const std::filesystem::path& folder, std::string_view prefix) {
  if (auto checked = refuse_embedded_nul(folder); !checked) return checked.error();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path path = folder / (std::string(prefix) + random_letters(10));
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return last_error();
    }
    // Someone tidying the folder may have taken the fresh file for a leftover between its
    // creation and the lock: then it is theirs to remove, and another name is tried.
    struct stat status {};
    if (::flock(fd, LOCK_EX | LOCK_NB) < 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      continue;
    }
    if (::fstat(fd, &status) == 0 && status.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    return StagingFile(std::move(path), fd);
  }
  return errno_error(EEXIST);
}

StagingFile::StagingFile(StagingFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

StagingFile& StagingFile::operator=(StagingFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

StagingFile::~StagingFile() { release(); }

void StagingFile::release() {
  if (handle_ < 0) return;
  // Removed while still claimed, so nobody else acts on it meanwhile.
  if (!path_.empty()) ::unlink(path_.c_str());
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Result<void> StagingFile::fill_from(const std::filesystem::path& source) {
  if (auto checked = refuse_embedded_nul(source); !checked) return checked;
  FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.valid()) return last_error();
  int error = copy_bytes(input.get(), static_cast<int>(handle_));
  if (error == 0) error = flush_to_disk(static_cast<int>(handle_));
  if (error != 0) return errno_error(error);
  return {};
}

Result<void> StagingFile::move_to(const std::filesystem::path& target) {
  if (auto moved = move_without_replacing(path_, target); !moved) return moved;
  path_.clear();
  release();
  return {};
}

void remove_unclaimed_files(const std::filesystem::path& folder, std::string_view prefix) {
  if (!refuse_embedded_nul(folder) || prefix.empty()) return;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  const int dir_fd = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    FileDescriptor file(::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!file.valid() || ::fstat(file.get(), &opened) < 0 || !S_ISREG(opened.st_mode)) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) < 0) continue;  // claimed, or the lock is not to be had
    // Only the very file that was locked goes.
    struct stat named {};
    if (::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

Result<File> File::open(const std::filesystem::path& path, Mode mode) {
  if (auto checked = refuse_embedded_nul(path); !checked) return checked.error();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::Truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return last_error();
  return File(fd);
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() { close(); }

void File::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Result<std::size_t> File::read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return last_error();
  }
}

Result<void> File::write_all(std::string_view bytes) {
  if (int error = write_all_to(static_cast<int>(handle_), bytes.data(), bytes.size()); error != 0) {
    return errno_error(error);
  }
  return {};
}

Result<std::uint64_t> File::size() const {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) < 0) return last_error();
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace vx::host
