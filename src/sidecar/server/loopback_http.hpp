#pragma once

#include <chrono>
#include <string>

#include "common/result.hpp"

// The HTTP client that talks to the OCR server on the loopback address. Every request gets a client
// of its own (no connection is reused) and never goes through a proxy.
namespace vx::sidecar {

inline constexpr std::chrono::seconds kHealthTimeout{5};
inline constexpr std::chrono::seconds kRecognitionTimeout{300};

struct HttpReply {
  long status = 0;
  std::string content_type;
  std::string body;
};

// A failure carries the client's own text. Its kind is Io when the answer had begun and reading it
// failed, and Network (or Timeout) when no answer came.

// GET `url`; the whole exchange ends after `timeout`.
Result<HttpReply> http_get(const std::string& url, std::chrono::seconds timeout);

// POST `body` to `url` with Content-Type "application/json".
Result<HttpReply> http_post_json(const std::string& url, const std::string& body, std::chrono::seconds timeout);

}  // namespace vx::sidecar
