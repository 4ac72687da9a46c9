#include "sidecar/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/platform_paths.hpp"

namespace vx::sidecar {
namespace {

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(host::os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path folder = target.parent_path();
  // A unique name per writer, so two writers at once never share the fresh file.
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail(host::os_error_text(errno));

  auto written = write_all(fd, bytes);
  if (written && ::fsync(fd) < 0) written = fail(host::os_error_text(errno));
  if (::close(fd) < 0 && written) written = fail(host::os_error_text(errno));
  if (written && ::rename(pattern.c_str(), target.c_str()) < 0) written = fail(host::os_error_text(errno));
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

}  // namespace vx::sidecar
