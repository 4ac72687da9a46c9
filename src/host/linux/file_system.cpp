#include "host/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "host/linux/errno_error.hpp"

namespace vx::host {
namespace {

Error last_error() { return errno_error(errno); }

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

}  // namespace

Result<FileMetadata> file_metadata(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return last_error();
  FileMetadata metadata;
  metadata.size = static_cast<std::uint64_t>(status.st_size);
  metadata.modified_seconds = status.st_mtim.tv_sec;
  metadata.modified_nanoseconds = static_cast<std::uint32_t>(status.st_mtim.tv_nsec);
  return metadata;
}

Result<void> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target) {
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
  std::filesystem::path folder = target.parent_path();
  // A unique name per writer, so two writers at once never share the fresh file.
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return last_error();

  Result<void> written;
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
  if (::rename(from.c_str(), to.c_str()) < 0) return last_error();
  return {};
}

Result<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) < 0) return last_error();
  return {};
}

Result<File> File::open(const std::filesystem::path& path, Mode mode) {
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
