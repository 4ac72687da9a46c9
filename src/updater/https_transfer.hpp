#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "host/file_system.hpp"

// The updater's HTTPS client: GET requests over https only, redirects included, with the system's
// certificate store and host-name checks.
namespace vx::updater {

struct HttpsOptions {
  // The whole exchange, body included; zero for no limit. Without one, a transfer that moves no
  // byte for a minute is given up.
  std::chrono::milliseconds timeout{0};
  // Tests only: trust this certificate authority (a PEM file) in place of the system's store.
  // Nothing a user can set reaches it.
  std::filesystem::path test_ca_file;
};

struct HttpsAnswer {
  long status = 0;
  std::string body;
  bool body_too_large = false;  // the body was longer than allowed and was not read to its end
};

// Any HTTP answer, whatever its status, is a value; the error is a transfer that failed: no
// connection, TLS, a redirect to an address that is not https, a body cut off, the time limit.
// Its text is the reason alone, for the caller to put in context.
Result<HttpsAnswer> https_get(const std::string& url, const HttpsOptions& options, std::size_t max_body);

struct DownloadSink {
  // Once, when the body starts: the length the server states for it, if it states one.
  std::function<void(std::optional<std::uint64_t> stated_length)> started;
  // After each stretch of the body is written to the file.
  std::function<void(std::uint64_t length)> written;
};

// Streams the body of a 2xx answer into `file`. Stops with an error as soon as the body grows
// past the length the server stated, or past `max_bytes`; an answer outside 2xx is an error too.
Result<void> https_download(const std::string& url, host::File& file, const HttpsOptions& options,
                            std::uint64_t max_bytes, const DownloadSink& sink);

}  // namespace vx::updater
