#include "support/loopback_listener.hpp"

namespace vx::testing::tls {

using asio::ip::tcp;

LoopbackListener::LoopbackListener(OnAccept on_accept) : on_accept_(std::move(on_accept)) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  acceptor_.open(endpoint.protocol());
  acceptor_.bind(endpoint);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  accept();
  thread_ = std::thread([this] { io_.run(); });
}

LoopbackListener::~LoopbackListener() {
  // Handlers still pending are destroyed with the io context, never run.
  io_.stop();
  thread_.join();
}

void LoopbackListener::accept() {
  acceptor_.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
    if (!ec) {
      // Servers here write small pieces (a head, then a body; relayed chunks): send each at once.
      asio::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      on_accept_(std::move(socket));
    }
    accept();
  });
}

}  // namespace vx::testing::tls
