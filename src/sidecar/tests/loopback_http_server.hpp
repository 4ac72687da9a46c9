#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 for download tests and benchmarks: one request per
// connection, answers chosen per path, every request recorded.
namespace vx::testing {

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased

  std::optional<std::string> header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

struct HttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  // The body is either owned here or shared (large benchmark bodies are not copied per request).
  std::shared_ptr<const std::string> body = std::make_shared<std::string>();
  std::size_t body_offset = 0;
  std::size_t body_length = 0;
  // Close the connection after this many body bytes, leaving the rest unsent.
  std::optional<std::size_t> drop_after;
  // Send this many body bytes, then keep the connection open without sending more until
  // release_held() (or the server's end), then send the rest.
  std::optional<std::size_t> hold_after;
  // After the body, send it again and again until the client hangs up: a stream without end (cut
  // at 64 MiB, so a client that never stops cannot fill the disk).
  bool endless = false;
};

struct ServeOptions {
  bool honor_range = true;
  bool send_content_length = true;
  std::optional<std::size_t> drop_after{};
  std::optional<std::size_t> hold_after{};
  bool endless = false;
  // Sent with every 200 and 206; a range request whose If-Range names neither is answered with the
  // whole file (200), as HTTP has it.
  std::optional<std::string> etag{};
  std::optional<std::string> last_modified{};
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Listens on 127.0.0.1 at `port` (0: any free port).
  explicit LoopbackHttpServer(std::uint16_t port = 0);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;

  void handle(const std::string& path, Handler handler);
  // The body with "Range: bytes=N-" answered by 206 (or 416 past the end) when honoured and the
  // If-Range, if any, names the body's validator.
  void serve_bytes(const std::string& path, std::shared_ptr<const std::string> body, ServeOptions options = {});
  void serve_status(const std::string& path, int status, const std::string& reason);
  void redirect(const std::string& path, const std::string& location);

  std::vector<HttpRequest> requests() const;
  void clear_requests();

  // Lets every answer held so far (HttpResponse::hold_after) go on.
  void release_held();

  // The plain 200/206/416 answer for a body, as serve_bytes gives it.
  static HttpResponse bytes_response(const HttpRequest& request, std::shared_ptr<const std::string> body,
                                     const ServeOptions& options);

 private:
  struct Impl;
  void accept_loop();
  void serve_connection(std::shared_ptr<void> socket);

  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::uint64_t release_count_ = 0;
  std::map<std::string, Handler> handlers_;
  std::vector<HttpRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_thread_;
};

}  // namespace vx::testing
