/*
 * Serves canned HTTP answers over blocking sockets. One thread accepts connections and starts a
 * further thread for each, which reads a request head, records it, looks up the handler for its
 * path and writes the answer in up to three stages: the first part, the rest after a hold, and the
 * endless repeats. One mutex guards the handlers, the recorded requests, the release counter and
 * the list of connection threads. Shutdown sets the stop flag, wakes whatever is blocked, and
 * joins the acceptor before the connections.
 */
#include "loopback_http_server.hpp"

#include <algorithm>
#include <asio/buffer.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <istream>
#include <sstream>

namespace vx::testing {

using asio::ip::tcp;

// The io_context is never run, because only blocking calls are made. It is declared before the
// acceptor that refers to it, so it is also destroyed after it.
struct LoopbackHttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

namespace {

std::string lower(std::string text) {
  // tolower is undefined for negative values, hence the unsigned char parameter.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The carriage return counts as blank because getline splits at the line feed only and leaves the
// other half of each line end behind.
std::string trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

HttpRequest parse_head(const std::string& head) {
  HttpRequest request;
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  first >> request.method >> request.path;
  while (std::getline(lines, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
  }
  return request;
}

// The N of "bytes=N-", if that is what the value says.
std::optional<std::size_t> range_start(const std::string& value) {
  if (!value.starts_with("bytes=") || !value.ends_with("-")) return std::nullopt;
  // For "bytes=100-" the length is 10, so this takes 3 characters from position 6: "100". For
  // "bytes=-" it takes none, which the next check turns away.
  std::string digits = value.substr(6, value.size() - 7);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return static_cast<std::size_t>(std::stoull(digits));
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  impl_->acceptor.open(endpoint.protocol());
  // Must come before bind. It lets a fixed port be taken again while old connections on it are
  // still in TIME_WAIT.
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // With port 0 the system picks the number at bind, so it has to be read back. The accept thread
  // starts only after this, and clients can already queue since listen().
  port_ = impl_->acceptor.local_endpoint().port();
  acceptor_thread_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    // Setting the flag under the mutex keeps a held answer from testing its condition just before
    // the change and then missing the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  // Wakes the blocking accept with a connection of our own.
  try {
    asio::io_context io;
    tcp::socket wake(io);
    wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  } catch (...) {
  }
  // Once the acceptor has ended, nobody adds to connections_. The threads are then swapped out and
  // joined without the lock, since they need it themselves to finish.
  acceptor_thread_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& thread : connections) thread.join();
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttpServer::handle(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

void LoopbackHttpServer::serve_bytes(const std::string& path, std::shared_ptr<const std::string> body,
                                     ServeOptions options) {
  // The lambda shares ownership of the body, so each request copies a pointer and not the bytes.
  handle(path, [body = std::move(body), options](const HttpRequest& request) {
    return bytes_response(request, body, options);
  });
}

void LoopbackHttpServer::serve_status(const std::string& path, int status, const std::string& reason) {
  handle(path, [status, reason](const HttpRequest&) {
    HttpResponse response;
    response.status = status;
    response.reason = reason;
    response.body = std::make_shared<std::string>("error page");
    response.body_length = response.body->size();
    return response;
  });
}

void LoopbackHttpServer::redirect(const std::string& path, const std::string& location) {
  handle(path, [location](const HttpRequest&) {
    HttpResponse response;
    response.status = 302;
    response.reason = "Found";
    response.headers.emplace_back("Location", location);
    return response;
  });
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void LoopbackHttpServer::release_held() {
  {
    std::lock_guard lock(mutex_);
    // A counter, not a flag: requests that arrive after this call hold again until the next one.
    ++release_count_;
  }
  released_.notify_all();
}

HttpResponse LoopbackHttpServer::bytes_response(const HttpRequest& request, std::shared_ptr<const std::string> body,
                                                const ServeOptions& options) {
  HttpResponse response;
  response.body = std::move(body);
  response.drop_after = options.drop_after;
  response.hold_after = options.hold_after;
  response.endless = options.endless;
  std::size_t size = response.body->size();
  auto range = request.header("range");
  auto if_range = request.header("if-range");
  // A weak ETag never matches: ranges need strong validators.
  bool same_file = !if_range || (options.etag && *if_range == *options.etag && !if_range->starts_with("W/")) ||
                   (options.last_modified && *if_range == *options.last_modified);
  if (options.etag) response.headers.emplace_back("ETag", *options.etag);
  if (options.last_modified) response.headers.emplace_back("Last-Modified", *options.last_modified);
  // A range that is switched off, malformed or meant for another version of the body is dropped,
  // and the whole body goes out as 200.
  auto start = range && options.honor_range && same_file ? range_start(*range) : std::nullopt;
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
  // A marker for serve_connection, which strips it and leaves out Content-Length, so the client
  // learns the end from the close.
  if (!options.send_content_length) response.headers.emplace_back("X-No-Length", "1");
  return response;
}

void LoopbackHttpServer::accept_loop() {
  for (;;) {
    auto socket = std::make_shared<tcp::socket>(impl_->io);
    asio::error_code ec;
    impl_->acceptor.accept(*socket, ec);
    // Tested before the error code, so that both the wake-up connection and a failed accept end
    // the loop during shutdown.
    if (stopping_) return;
    if (ec) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, socket] { serve_connection(socket); });
  }
}

void LoopbackHttpServer::serve_connection(std::shared_ptr<void> opaque) {
  auto socket = std::static_pointer_cast<tcp::socket>(opaque);
  asio::error_code ec;
  asio::streambuf buffer;
  asio::read_until(*socket, buffer, "\r\n\r\n", ec);
  if (ec) return;
  // The read may go beyond the blank line, so the head is cut there. A request body is not read.
  std::string head(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
  HttpRequest request = parse_head(head.substr(0, head.find("\r\n\r\n")));

  Handler handler;
  std::uint64_t releases_before = 0;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // Taken under the same lock that records the request: a test that sees the request and then
    // calls release_held() is sure to release it, even before the hold is reached.
    releases_before = release_count_;
    // The handler is copied so that it runs without the lock and may be replaced meanwhile.
    if (auto it = handlers_.find(request.path); it != handlers_.end()) handler = it->second;
  }
  HttpResponse response;
  if (handler) {
    response = handler(request);
  } else {
    response.status = 404;
    response.reason = "Not Found";
  }

  bool no_length = std::ranges::any_of(response.headers, [](const auto& h) { return h.first == "X-No-Length"; });
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  for (const auto& [name, value] : response.headers) {
    if (name != "X-No-Length") out += name + ": " + value + "\r\n";
  }
  if (!no_length) out += "Content-Length: " + std::to_string(response.body_length) + "\r\n";
  out += "Connection: close\r\n\r\n";
  std::size_t send = response.body_length;
  // With 100 bytes, drop_after 60 and hold_after 20, send is 60 and first is 20. Content-Length
  // still says 100, so the client can tell that the body was cut short.
  if (response.drop_after) send = std::min(send, *response.drop_after);
  std::size_t first = response.hold_after ? std::min(send, *response.hold_after) : send;
  const char* body = response.body->data() + response.body_offset;
  std::vector<asio::const_buffer> buffers{asio::buffer(out), asio::buffer(body, first)};
  asio::write(*socket, buffers, ec);
  if (!ec && first < send) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return stopping_ || release_count_ != releases_before; });
    lock.unlock();
    asio::write(*socket, asio::buffer(body + first, send - first), ec);
  }
  constexpr std::size_t kEndlessCap = std::size_t{64} << 20;
  // The first pass counts as sent, so a 1 MiB body is repeated 63 times. The send > 0 test matters
  // because an empty body would never advance the count.
  for (std::size_t sent = send; response.endless && send > 0 && !ec && sent < kEndlessCap; sent += send) {
    asio::write(*socket, asio::buffer(body, send), ec);
  }
  socket->shutdown(tcp::socket::shutdown_both, ec);
  socket->close(ec);
}

}  // namespace vx::testing
