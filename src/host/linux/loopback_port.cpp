#include "host/loopback_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "host/linux/errno_error.hpp"

namespace vx::host {

Result<std::uint16_t> pick_free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno_error(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (rc == 0) rc = ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // Saved first, as close may overwrite errno.
  int error = errno;
  ::close(fd);
  if (rc < 0) return errno_error(error);
  return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

}  // namespace vx::host
