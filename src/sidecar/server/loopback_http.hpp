#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

// The HTTP client that talks to the OCR server on the loopback address. Every request gets a client
// of its own (no connection is reused) and never goes through a proxy.
namespace vx::sidecar {

inline constexpr std::chrono::seconds kHealthTimeout{5};
inline constexpr std::chrono::seconds kRecognitionTimeout{300};

// The most of an answer's body that is read; a longer one fails the request, so a program on the
// port cannot make a probe or a recognition buffer without end. A health answer is a few hundred
// bytes. The largest real recognition answer carries the background of an 8192 x 8192 picture: as
// an RGB PNG that does not compress, about 201 MB, 269 MB in base64, plus the page's lines, a few
// MB at most; 512 MiB leaves room for both.
inline constexpr std::size_t kHealthReplyLimit = std::size_t{64} << 10;
inline constexpr std::size_t kRecognitionReplyLimit = std::size_t{512} << 20;

// Extra request headers, each as name and value.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  long status = 0;
  std::string content_type;
  std::string body;
  // The answer's headers as received (of the last answer when the client was redirected).
  HttpHeaders headers;

  // The value of the first header of that name (names compare without regard to case).
  std::optional<std::string> header(std::string_view name) const;
};

// A failure carries the client's own text, or "the answer is larger than " and the limit for a
// body beyond `body_limit`. Its kind is Io when the answer had begun and reading it failed, and
// Network (or Timeout) when no answer came.

// GET `url`; the whole exchange ends after `timeout`.
Result<HttpReply> http_get(const std::string& url, std::chrono::seconds timeout, std::size_t body_limit,
                           const HttpHeaders& headers = {});

// POST `body` to `url` with Content-Type "application/json".
Result<HttpReply> http_post_json(const std::string& url, const std::string& body, std::chrono::seconds timeout,
                                 std::size_t body_limit, const HttpHeaders& headers = {});

}  // namespace vx::sidecar
