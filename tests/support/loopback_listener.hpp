#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <thread>

namespace vx::testing::tls {

// Accepts TCP connections on 127.0.0.1 (a free port) and runs them on its own thread: the
// shared ground of the kit's servers. Destroying it stops that thread and drops every connection
// still open, so what the connections refer to must outlive it.
class LoopbackListener {
 public:
  using OnAccept = std::function<void(asio::ip::tcp::socket socket)>;

  explicit LoopbackListener(OnAccept on_accept);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void accept();

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
  OnAccept on_accept_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace vx::testing::tls
