#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/tls_authority.hpp"

namespace vx::testing::tls {

struct Request {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased

  std::optional<std::string> header(const std::string& lower_name) const;
};

struct Response {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  // The body is shared, so large bodies are not copied per request; the part sent is
  // [body_offset, body_offset + body_length).
  std::shared_ptr<const std::string> body = std::make_shared<std::string>();
  std::size_t body_offset = 0;
  std::size_t body_length = 0;
  bool send_content_length = true;  // without it, the end of the connection ends the body
  // Cut the connection after this many body bytes, without ending TLS properly.
  std::optional<std::size_t> drop_after{};
};

struct ServeOptions {
  bool honor_range = true;  // answer "Range: bytes=N-" with 206 (416 past the end)
  bool send_content_length = true;
  std::optional<std::size_t> drop_after{};
};

// An HTTPS/1.1 server on 127.0.0.1 with a certificate of a TestAuthority: one request per
// connection, answers chosen per path, every request recorded. Handlers run on the server's one
// thread and should answer at once.
class HttpsOrigin {
 public:
  using Handler = std::function<Response(const Request&)>;

  explicit HttpsOrigin(const TestAuthority& authority);
  ~HttpsOrigin();
  HttpsOrigin(const HttpsOrigin&) = delete;
  HttpsOrigin& operator=(const HttpsOrigin&) = delete;

  std::uint16_t port() const;
  // "https://<host>:<port><path>"; the host must be one of the certificate's names.
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;

  void handle(const std::string& path, Handler handler);
  void serve_bytes(const std::string& path, std::shared_ptr<const std::string> body, ServeOptions options = {});
  void serve_status(const std::string& path, int status, const std::string& reason);
  void redirect(const std::string& path, const std::string& location);

  std::vector<Request> requests() const;

  // The 200/206/416 answer serve_bytes gives, for handlers that build on it.
  static Response bytes_response(const Request& request, std::shared_ptr<const std::string> body,
                                 const ServeOptions& options);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vx::testing::tls
