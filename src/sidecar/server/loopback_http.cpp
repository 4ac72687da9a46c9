/*
 * Performs one blocking HTTP exchange per call with libcurl, GET and POST sharing a single routine
 * that differs only by the presence of a body. While the transfer runs, libcurl hands body chunks
 * and header lines to two callbacks that fill the reply in place. Afterwards the transfer's code
 * decides between the reply and an error, whose kind depends on whether a status had arrived.
 */
#include "sidecar/server/loopback_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace vx::sidecar {
namespace {

// Threads making their first requests together wait here until the global setup is done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body so far, which stops taking bytes beyond its limit.
struct BodySink {
  std::string* body;
  std::size_t limit;
  bool overflowed = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* sink) {
  auto& target = *static_cast<BodySink*>(sink);
  // The body never grows past the limit, so the subtraction cannot wrap. With a limit of 65536 and
  // 65000 bytes held, a chunk of 536 still fits, while one of 537 is refused whole.
  if (size * count > target.limit - target.body->size()) {
    target.overflowed = true;
    return 0;  // fails the transfer
  }
  target.body->append(data, size * count);
  return size * count;
}

// "64 KiB", "512 MiB", or a count of bytes.
std::string size_text(std::size_t bytes) {
  // Only exact multiples get a unit: 1572864 becomes "1536 KiB" and 1500 stays "1500 bytes".
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// The parameters are unsigned char because std::tolower is undefined for negative values.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The result points into the argument, so it must be copied before that buffer goes away.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Collects "Name: value" lines; a status line starts the headers of a new answer (after a
// redirect or a "100 Continue").
std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* sink) {
  auto& headers = *static_cast<HttpHeaders*>(sink);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // The first colon splits the line, so a value may hold more of them; the blank line that ends
    // the headers has none and is skipped.
    headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
  }
  // Any other count would make libcurl abort the transfer.
  return size * count;
}

// An HTTP error status such as 404 is still a successful exchange here; judging it is left to the
// caller.
Result<HttpReply> exchange(const std::string& url, const std::string* post_body, std::chrono::seconds timeout,
                           std::size_t body_limit, const HttpHeaders& extra_headers) {
  init_curl_once();
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return fail(ErrorKind::Network, "cannot create an HTTP client");
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  HttpReply reply;
  BodySink body{&reply.body, body_limit};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() * 1000));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &reply.headers);
  if (post_body != nullptr) headers = curl_slist_append(headers, "Content-Type: application/json");
  for (const auto& [name, value] : extra_headers) {
    std::string line = name;
    line.append(": ").append(value);
    // libcurl copies the string, so `line` may end with each round, but the list itself must live
    // until the transfer is over.
    headers = curl_slist_append(headers, line.c_str());
  }
  if (headers != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (post_body != nullptr) {
    // The body is not copied, so the caller's string has to outlive the transfer; the explicit
    // size below lets it contain null bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post_body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
  }
  CURLcode code = curl_easy_perform(easy);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
  const char* content_type = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &content_type);
  // Copied now because the text belongs to the handle and goes away with its cleanup.
  if (content_type != nullptr) reply.content_type = content_type;
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  if (code == CURLE_OK) return reply;
  std::string text = body.overflowed           ? "the answer is larger than " + size_text(body_limit)
                     : error_buffer[0] != '\0' ? error_buffer
                                               : curl_easy_strerror(code);
  // A timeout after the status line has arrived is therefore Io, not Timeout.
  if (reply.status != 0) return fail(ErrorKind::Io, text);
  return fail(code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::Timeout : ErrorKind::Network, text);
}

}  // namespace

std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

Result<HttpReply> http_get(const std::string& url, std::chrono::seconds timeout, std::size_t body_limit,
                           const HttpHeaders& headers) {
  return exchange(url, nullptr, timeout, body_limit, headers);
}

Result<HttpReply> http_post_json(const std::string& url, const std::string& body, std::chrono::seconds timeout,
                                 std::size_t body_limit, const HttpHeaders& headers) {
  return exchange(url, &body, timeout, body_limit, headers);
}

}  // namespace vx::sidecar
