#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx::testing::tls {

// An HTTP proxy on 127.0.0.1 that only tunnels: it answers "CONNECT host:port" by connecting to
// that loopback address and relaying bytes both ways, so TLS runs end to end through it. It counts
// the tunnels it made, so a test can tell that its client really went through the proxy.
//
// A client reached through the environment (https_proxy) also reads no_proxy, which may exempt
// 127.0.0.1 on a developer's machine: tests clear it, or set curl's NOPROXY to "".
class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>": for curl's PROXY option or the https_proxy variable.
  std::string url() const;

  // Tunnels made so far, and the "host:port" each one asked for.
  int tunnels() const;
  std::vector<std::string> targets() const;

  // Answers every later CONNECT with this status (and no tunnel) instead, as a proxy that denies
  // access would.
  void refuse_with(int status, const std::string& reason);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vx::testing::tls
