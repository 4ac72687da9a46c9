/*
 * Runs a small HTTPS server on a loopback listener: each accepted socket becomes an
 * OriginConnection that shakes hands, reads one request head, gets its answer from OriginState,
 * writes it and closes. Tests set routes from their own thread while the listener's thread looks
 * them up, so routes and recorded requests share one mutex. The ready-made routes for bytes,
 * statuses and redirects are handlers passed to handle(), where a later one for the same path
 * replaces the earlier.
 */
#include "support/https_origin.hpp"

#include <algorithm>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/ssl.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <cctype>
#include <mutex>
#include <sstream>

#include "support/loopback_listener.hpp"

namespace vx::testing::tls {

using asio::ip::tcp;

namespace {

// The limit of the connection's streambuf: a head that fills it without a blank line makes the
// read fail, and the connection is closed.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

std::string lower(std::string text) {
  // The unsigned char matters: std::tolower is undefined for negative values other than EOF, which
  // a plain char may hold.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(const std::string& text) {
  // The carriage return is trimmed too, since std::getline splits at the line feed and leaves it
  // on each header line.
  auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// A header line without a colon, such as the blank one at the end, is skipped, and a repeated
// header keeps its last value.
Request parse_head(const std::string& head) {
  Request request;
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  first >> request.method >> request.path;
  while (std::getline(lines, line)) {
    // Only the first colon splits, so "Host: localhost:8443" keeps its port in the value.
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
  }
  return request;
}

// The N of "bytes=N-", if that is what the value says.
std::optional<std::size_t> range_start(const std::string& value) {
  if (!value.starts_with("bytes=") || !value.ends_with("-")) return std::nullopt;
  // Seven is the six characters of "bytes=" and the closing dash: "bytes=15-" has nine, which
  // leaves the two digits from position 6.
  std::string digits = value.substr(6, value.size() - 7);
  // Eighteen digits fit in 64 bits, so std::stoull cannot overflow. The digit check also turns
  // down lists such as "bytes=0-1,5-", which pass the test above.
  if (digits.empty() || digits.size() > 18 ||
      !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoull(digits));
}

}  // namespace

// The lookup is exact and parse_head stores names in lower case, so "range" finds what "Range"
// would miss.
std::optional<std::string> Request::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

namespace {

// What connections share: the TLS settings, the routes and the record of requests.
struct OriginState {
  explicit OriginState(const TestAuthority& authority) {
    // With the older protocols turned off, TLS 1.2 and later remain.
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    tls.use_certificate_chain(asio::buffer(authority.server_certificate_pem()));
    tls.use_private_key(asio::buffer(authority.server_key_pem()), asio::ssl::context::pem);
  }

  asio::ssl::context tls{asio::ssl::context::tls_server};

  // Guards handlers and requests.
  std::mutex mutex;
  std::map<std::string, HttpsOrigin::Handler> handlers;
  std::vector<Request> requests;

  // The handler is copied under the lock but runs after its release, so it may call handle() or
  // requests() on the same origin without a deadlock. Requests for unknown paths are recorded as
  // well, then answered with an empty 404.
  Response answer(const Request& request) {
    HttpsOrigin::Handler handler;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      if (auto it = handlers.find(request.path); it != handlers.end()) handler = it->second;
    }
    if (handler) return handler(request);
    Response response;
    response.status = 404;
    response.reason = "Not Found";
    return response;
  }
};

// One TLS connection: handshake, one request, one answer, then the end of TLS and TCP.
class OriginConnection : public std::enable_shared_from_this<OriginConnection> {
 public:
  OriginConnection(tcp::socket socket, OriginState& origin)
      : stream_(std::move(socket), origin.tls), origin_(origin), buffer_(kMaxHeadBytes) {}

  // Each pending operation's callback holds a shared pointer to the connection, which therefore
  // lives until a callback returns without starting another step. shared_from_this() needs that
  // owner to exist already, so this work cannot move into the constructor.
  void start() {
    stream_.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](const asio::error_code& ec) {
      if (!ec) self->read_head();
    });
  }

 private:
  void read_head() {
    asio::async_read_until(
        stream_, buffer_, "\r\n\r\n", [self = shared_from_this()](const asio::error_code& ec, std::size_t size) {
          if (ec) return self->close();
          // The buffer may hold bytes past the blank line; size ends just after it, so only the
          // head is parsed.
          auto data = self->buffer_.data();
          self->respond(parse_head(std::string(asio::buffers_begin(data), asio::buffers_begin(data) + size)));
        });
  }

  void respond(const Request& request) {
    // The answer and the head are members because the asynchronous write refers to their memory
    // until it completes.
    response_ = origin_.answer(request);
    head_ = "HTTP/1.1 " + std::to_string(response_.status) + " " + response_.reason + "\r\n";
    for (const auto& [name, value] : response_.headers) head_ += name + ": " + value + "\r\n";
    if (response_.send_content_length) head_ += "Content-Length: " + std::to_string(response_.body_length) + "\r\n";
    head_ += "Connection: close\r\n\r\n";
    // Content-Length above still announces the full length: with a body of 20 bytes and drop_after
    // 5, the client is promised 20 and gets 5. A drop_after beyond the body is capped to it.
    std::size_t send = std::min(response_.body_length, response_.drop_after.value_or(response_.body_length));
    std::vector<asio::const_buffer> buffers{asio::buffer(head_),
                                            asio::buffer(response_.body->data() + response_.body_offset, send)};
    asio::async_write(stream_, buffers, [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
      // A dropped answer ends without TLS's close_notify, as a connection that broke would.
      if (ec || self->response_.drop_after) return self->close();
      self->stream_.async_shutdown([self](const asio::error_code&) { self->close(); });
    });
  }

  void close() {
    asio::error_code ignored;
    stream_.lowest_layer().close(ignored);
  }

  asio::ssl::stream<tcp::socket> stream_;
  OriginState& origin_;
  asio::streambuf buffer_;
  Response response_;
  std::string head_;
};

}  // namespace

struct HttpsOrigin::Impl {
  explicit Impl(const TestAuthority& authority) : state(authority) {}

  OriginState state;  // declared first: outlives the connections the listener drops
  // Accepts connections from its construction on, so state must be ready before it.
  LoopbackListener listener{
      [this](tcp::socket socket) { std::make_shared<OriginConnection>(std::move(socket), state)->start(); }};
};

HttpsOrigin::HttpsOrigin(const TestAuthority& authority) : impl_(std::make_unique<Impl>(authority)) {}

HttpsOrigin::~HttpsOrigin() = default;

std::uint16_t HttpsOrigin::port() const { return impl_->listener.port(); }

std::string HttpsOrigin::url(const std::string& path, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(impl_->listener.port()) + path;
}

void HttpsOrigin::handle(const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.handlers[path] = std::move(handler);
}

void HttpsOrigin::serve_bytes(const std::string& path, std::shared_ptr<const std::string> body, ServeOptions options) {
  handle(path,
         [body = std::move(body), options](const Request& request) { return bytes_response(request, body, options); });
}

void HttpsOrigin::serve_status(const std::string& path, int status, const std::string& reason) {
  handle(path, [status, reason](const Request&) {
    Response response;
    response.status = status;
    response.reason = reason;
    response.body = std::make_shared<std::string>("error page");
    response.body_length = response.body->size();
    return response;
  });
}

// The body stays empty, and location is sent exactly as given.
void HttpsOrigin::redirect(const std::string& path, const std::string& location) {
  handle(path, [location](const Request&) {
    Response response;
    response.status = 302;
    response.reason = "Found";
    response.headers.emplace_back("Location", location);
    return response;
  });
}

std::vector<Request> HttpsOrigin::requests() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.requests;
}

Response HttpsOrigin::bytes_response(const Request& request, std::shared_ptr<const std::string> body,
                                     const ServeOptions& options) {
  Response response;
  response.body = std::move(body);
  response.send_content_length = options.send_content_length;
  response.drop_after = options.drop_after;
  std::size_t size = response.body->size();
  auto range = request.header("range");
  auto start = range && options.honor_range ? range_start(*range) : std::nullopt;
  // Returns with body_length still 0, so no body bytes are sent although the body is attached. For
  // an empty body even "bytes=0-" ends here.
  if (start && *start >= size) {
    response.status = 416;
    response.reason = "Range Not Satisfiable";
    response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return response;
  }
  if (start) {
    response.status = 206;
    response.reason = "Partial Content";
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(*start) + "-" + std::to_string(size - 1) +
                                                       "/" + std::to_string(size));
    response.body_offset = *start;
  }
  response.body_length = size - response.body_offset;
  return response;
}

}  // namespace vx::testing::tls
