#include "commands/history/new_file_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "host/platform_paths.hpp"

namespace vx::history {
namespace {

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
int write_all(int fd, const char* data, std::size_t length) {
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
    if (int error = write_all(to, buffer.data(), static_cast<std::size_t>(count)); error != 0) return error;
  }
}

}  // namespace

Result<NewFileCopy> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.valid()) return fail(host::os_error_text(errno));

  FileDescriptor output(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!output.valid()) {
    if (errno == EEXIST) return NewFileCopy::NameTaken;
    return fail(host::os_error_text(errno));
  }

  int error = copy_bytes(input.get(), output.get());
  const int close_error = output.close_now();
  if (error == 0) error = close_error;
  if (error != 0) {
    // This call created the name, so what lies under it is the truncated copy.
    ::unlink(target.c_str());
    return fail(host::os_error_text(error));
  }
  return NewFileCopy::Copied;
}

}  // namespace vx::history
