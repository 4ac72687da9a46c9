/*
 * Runs a small CONNECT proxy for tests. The listener hands each accepted socket to a
 * ProxyConnection, which reads the request head, checks it, resolves and connects to the target,
 * answers 200 and then copies bytes both ways. Each pending operation holds a shared pointer to
 * its connection, so a connection lives as long as it has work and then closes its sockets by
 * being destroyed. Connections and the ConnectProxy methods meet in one ProxyState, which is used
 * under its mutex.
 */
#include "support/connect_proxy.hpp"

#include <array>
#include <asio/buffer.hpp>
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "support/loopback_listener.hpp"

namespace vx::testing::tls {

using asio::ip::tcp;

namespace {

// A head that fills this limit without a blank line makes the read fail, and the client is then
// dropped without an answer.
constexpr std::size_t kMaxHeadBytes = 16 * 1024;
constexpr std::size_t kRelayChunk = 64 * 1024;

// A short answer that ends the exchange.
std::string status_answer(int status, const std::string& reason) {
  // The zero length tells the client that no body follows, so it need not wait for one.
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The host and port of "host:port" or "[v6]:port".
std::optional<std::pair<std::string, std::string>> split_authority(const std::string& authority) {
  // The last colon is the separator, because an IPv6 address has colons of its own: "[::1]:443"
  // gives "::1" and "443". A missing colon or an empty port gives nothing.
  auto colon = authority.rfind(':');
  if (colon == std::string::npos || colon + 1 == authority.size()) return std::nullopt;
  std::string host = authority.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::make_pair(host, authority.substr(colon + 1));
}

bool is_loopback(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

// What connections share: the count and record of tunnels, and whether to refuse them.
struct ProxyState {
  std::mutex mutex;
  int tunnels = 0;
  std::vector<std::string> targets;
  // Status and reason for refusals; while unset, tunnels are allowed.
  std::optional<std::pair<int, std::string>> refusal;
};

// One client: its CONNECT request, then the tunnel (or a refusal).
class ProxyConnection : public std::enable_shared_from_this<ProxyConnection> {
 public:
  ProxyConnection(tcp::socket client, ProxyState& proxy)
      : client_(std::move(client)),
        upstream_(client_.get_executor()),
        resolver_(client_.get_executor()),
        proxy_(proxy),
        head_(kMaxHeadBytes) {}

  void start() {
    // The read may take in more than the head. The size passed on counts only up to and including
    // the blank line.
    asio::async_read_until(client_, head_, "\r\n\r\n",
                           [self = shared_from_this()](const asio::error_code& ec, std::size_t size) {
                             if (!ec) self->on_request(size);
                           });
  }

 private:
  void on_request(std::size_t head_size) {
    std::string head(asio::buffers_begin(head_.data()), asio::buffers_begin(head_.data()) + head_size);
    // Removes just the head; what is left in the buffer is already tunnel data, and open_tunnel
    // forwards it.
    head_.consume(head_size);
    std::istringstream first_line(head.substr(0, head.find("\r\n")));
    std::string method, authority;
    first_line >> method >> authority;

    if (method != "CONNECT") return answer_and_close(status_answer(405, "Method Not Allowed"));
    {
      // Looked at once per request, so a refusal set later leaves open tunnels alone. The lock is
      // not held during the answer, whose write is merely started here.
      std::lock_guard lock(proxy_.mutex);
      if (proxy_.refusal) return answer_and_close(status_answer(proxy_.refusal->first, proxy_.refusal->second));
    }
    auto target = split_authority(authority);
    // Loopback only: a test proxy must not reach anywhere else.
    if (!target || !is_loopback(target->first)) return answer_and_close(status_answer(403, "Forbidden"));

    resolver_.async_resolve(
        target->first, target->second,
        [self = shared_from_this(), authority](const asio::error_code& ec, tcp::resolver::results_type results) {
          if (ec) return self->answer_and_close(status_answer(502, "Bad Gateway"));
          asio::async_connect(self->upstream_, results, [self, authority](const asio::error_code& ec, const auto&) {
            if (ec) return self->answer_and_close(status_answer(502, "Bad Gateway"));
            self->open_tunnel(authority);
          });
        });
  }

  void open_tunnel(const std::string& authority) {
    asio::error_code ignored;
    upstream_.set_option(tcp::no_delay(true), ignored);
    {
      // Counted before the 200 is sent, so a client that has seen the answer can rely on tunnels()
      // including it.
      std::lock_guard lock(proxy_.mutex);
      ++proxy_.tunnels;
      proxy_.targets.push_back(authority);
    }
    // Real proxies send headers with their answer; a client must not take them for the origin's.
    answer_ = "HTTP/1.1 200 Connection established\r\nProxy-Agent: vellumorix-test-proxy\r\n\r\n";
    // The text lives in a member because the buffer refers to it until the write is done.
    asio::async_write(
        client_, asio::buffer(answer_), [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
          if (ec) return self->close();
          // Bytes the client sent right behind its request belong to the tunnel.
          asio::async_write(self->upstream_, self->head_.data(), [self](const asio::error_code& ec, std::size_t size) {
            if (ec) return self->close();
            self->head_.consume(size);
            // Started only after the leftover bytes went out, or newer client data could overtake
            // them. The two directions then run independently, each with its own buffer.
            self->relay(self->client_, self->upstream_, self->to_upstream_);
            self->relay(self->upstream_, self->client_, self->to_client_);
          });
        });
  }

  // Copies `from` into `to` until `from` ends, then passes the end on (a half close), so each
  // side can finish TLS properly.
  void relay(tcp::socket& from, tcp::socket& to, std::array<char, kRelayChunk>& buffer) {
    from.async_read_some(asio::buffer(buffer), [self = shared_from_this(), &from, &to, &buffer](
                                                   const asio::error_code& ec, std::size_t size) {
      // The end of the stream and a read error are treated alike. The other direction keeps
      // running, so an answer still under way can arrive.
      if (ec) {
        asio::error_code ignored;
        to.shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      // The next read starts once this write is done. That keeps the buffer from being overwritten
      // and makes a slow receiver slow down the sender.
      asio::async_write(to, asio::buffer(buffer.data(), size),
                        [self, &from, &to, &buffer](const asio::error_code& ec, std::size_t) {
                          // Closing both sockets also ends the opposite direction's pending read.
                          if (ec) return self->close();
                          self->relay(from, to, buffer);
                        });
    });
  }

  void answer_and_close(std::string answer) {
    answer_ = std::move(answer);
    asio::async_write(client_, asio::buffer(answer_),
                      [self = shared_from_this()](const asio::error_code&, std::size_t) { self->close(); });
  }

  // Errors are ignored, so closing twice, as when both directions fail, does no harm.
  void close() {
    asio::error_code ignored;
    client_.close(ignored);
    upstream_.close(ignored);
  }

  tcp::socket client_;
  tcp::socket upstream_;
  tcp::resolver resolver_;
  ProxyState& proxy_;
  asio::streambuf head_;
  std::string answer_;
  std::array<char, kRelayChunk> to_upstream_{};
  std::array<char, kRelayChunk> to_client_{};
};

}  // namespace

struct ConnectProxy::Impl {
  ProxyState state;  // declared first: outlives the tunnels the listener drops
  // The callback reaches the state through this, which works because Impl sits on the heap and
  // does not move.
  LoopbackListener listener{
      [this](tcp::socket socket) { std::make_shared<ProxyConnection>(std::move(socket), state)->start(); }};
};

ConnectProxy::ConnectProxy() : impl_(std::make_unique<Impl>()) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
ConnectProxy::~ConnectProxy() = default;

std::uint16_t ConnectProxy::port() const { return impl_->listener.port(); }

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(impl_->listener.port()); }

int ConnectProxy::tunnels() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.tunnels;
}

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.targets;
}

// A later call replaces the earlier refusal, and there is no way back to tunnelling.
void ConnectProxy::refuse_with(int status, const std::string& reason) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.refusal.emplace(status, reason);
}

}  // namespace vx::testing::tls
