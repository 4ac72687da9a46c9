/*
 * Runs GET requests through libcurl and delivers the answer either to memory or to a file.
 * https_get and https_download each build an Exchange from two hooks, one for the final answer's
 * head and one for stretches of its body, and then call run, which blocks until the transfer ends.
 * During run libcurl calls back into take_header and take_body, and the head hook runs before the
 * first body hook. An error from a hook is kept in failure_ and takes precedence over libcurl's
 * own code, which then says only that a callback aborted.
 */
#include "updater/https_transfer.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string_view>
#include <utility>

#include "updater/update_settings.hpp"

namespace vx::updater {
namespace {

constexpr long kMaxRedirects = 5;
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;

// Folds ASCII letters only, independent of the locale, which is enough for header names; texts of
// different lengths are never equal.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// Header lines arrive with their line end still attached, so " 42\r\n" after the colon becomes
// "42".
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The whole text must be one decimal number that fits 64 bits. "12x", an empty text and an
// overflowing number all give nullopt, which callers treat like a length that was not stated.
std::optional<std::uint64_t> parse_length(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whether a URL reference begins with a scheme ("name:") rather than a path, "//" or a query.
bool has_scheme(std::string_view reference) {
  // Only a colon after a well-formed scheme name counts: "a/b:c" fails on the slash before the
  // colon, and "/a:b" on its first character.
  auto colon = reference.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_letter(reference.front())) return false;
  return std::ranges::all_of(reference.substr(0, colon), [&](char c) {
    return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// libcurl's global set-up must come before its handles are used; call_once lets several threads
// start their first exchange at the same time.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The final answer's status line and what its headers state, as the body begins.
struct AnswerHead {
  // Filled in by begin_body from libcurl, not parsed from the status line.
  long status = 0;
  std::string reason;  // the status line's reason phrase; empty when it has none
  std::optional<std::uint64_t> stated_length;
  std::optional<std::string> location;
};

// One GET: its redirects (each to be https), the final answer's head, its body handed on in
// stretches. A hook gives an error to stop the exchange with it; the body hook may also set `stop`
// to end the exchange early without a failure.
class Exchange {
 public:
  using HeadHook = std::function<std::optional<Error>(const AnswerHead&)>;
  using BodyHook = std::function<std::optional<Error>(std::string_view chunk, bool& stop)>;

  // An Exchange is good for one run: body_started_, stopped_ and failure_ are not reset
  // afterwards.
  Exchange(HeadHook on_head, BodyHook on_body) : on_head_(std::move(on_head)), on_body_(std::move(on_body)) {}

  Result<AnswerHead> run(const std::string& url, const HttpsOptions& options) {
    init_curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return fail(ErrorKind::Other, "cannot create an HTTP client");
    easy_ = curl.get();
    configure(url, options);
    CURLcode code = curl_easy_perform(easy_);
    // The order of these checks matters. A callback that aborts makes libcurl return an error code
    // too, so the hook's own error comes first, then a deliberate stop, which counts as success,
    // and only then libcurl's code.
    if (failure_) return *failure_;
    if (stopped_) return head_;
    if (code != CURLE_OK) {
      // The error buffer holds the more specific text but can stay empty, hence the fallback to
      // the generic one.
      return fail(code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::Timeout : ErrorKind::Network,
                  error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(code));
    }
    // Covers a transfer that succeeded without a callback reaching begin_body, so the head hook
    // has run and the status is set before success is returned.
    if (!body_started_ && !begin_body()) return *failure_;
    return head_;
  }

 private:
  void configure(const std::string& url, const HttpsOptions& options) {
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
    // other threads are running.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // https only, for the first request and for every redirect.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name; the option above checks only its chain of
    // trust.
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.test_ca_file.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, options.test_ca_file.c_str());
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    if (options.timeout.count() > 0) {
      curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    } else {
      // Fewer than 1 byte per second on average for kStallSeconds ends the transfer, so a large
      // but steady download may take as long as it needs.
      curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    }
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Exchange::header_callback);
    // libcurl passes this pointer back as `self`, so the object must stay in place until
    // curl_easy_perform returns.
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Exchange::body_callback);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  }

  // Any value other than the length given makes the client abort the transfer.
  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Exchange*>(self)->take_header(std::string_view(data, size * count)) ? size * count : 0;
  }
  static std::size_t body_callback(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Exchange*>(self)->take_body(std::string_view(data, size * count)) ? size * count : 0;
  }

  // Every answer (a redirect, an interim answer, the final one) starts with its status line, so
  // only the final answer's headers are left when its body begins.
  bool take_header(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      // Drops what an earlier answer stated, so that a redirect's Location or Content-Length is
      // not taken for the final answer's.
      head_ = AnswerHead{};
      auto code_start = line.find(' ');
      // In "HTTP/1.1 404 Not Found" the spaces at 8 and 12 enclose the code, and the rest is the
      // reason. Without the npos test, code_start + 1 would wrap to 0 and the search would start
      // over.
      auto reason_start = code_start == std::string_view::npos ? code_start : line.find(' ', code_start + 1);
      if (reason_start != std::string_view::npos) head_.reason = std::string(trim(line.substr(reason_start + 1)));
      return true;
    }
    // The blank line closes a head, and what happens next depends on the status.
    if (line == "\r\n" || line == "\n") return end_of_head();
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim(line.substr(colon + 1));
    if (equals_ignoring_case(name, "Content-Length")) head_.stated_length = parse_length(value);
    if (equals_ignoring_case(name, "Location")) head_.location = std::string(value);
    return true;
  }

  bool end_of_head() {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    // An interim answer is followed by another head, so the hook must not run yet.
    if (status >= 100 && status < 200) return true;
    // A 3xx answer with a Location is followed rather than delivered. A 304, or a 3xx without a
    // Location, is treated as the final answer.
    if (status >= 300 && status < 400 && status != 304 && head_.location) {
      // A target without a scheme of its own is resolved against the current https address.
      if (!has_scheme(*head_.location) || is_https_url(*head_.location)) return true;
      // Refusing here, before libcurl tries the new address, lets the error name the target.
      failure_ = fail(ErrorKind::InvalidInput,
                      "the server redirected to " + *head_.location + ", which is not an https address");
      return false;
    }
    return begin_body();
  }

  bool begin_body() {
    // Set before the hook runs, so that the hook is not called a second time by take_body or run.
    body_started_ = true;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &head_.status);
    failure_ = on_head_(head_);
    return !failure_;
  }

  bool take_body(std::string_view chunk) {
    if (!body_started_ && !begin_body()) return false;
    // The hook sets stopped_ through its reference parameter; either an error or a stop ends the
    // transfer.
    failure_ = on_body_(chunk, stopped_);
    return !failure_ && !stopped_;
  }

  HeadHook on_head_;
  BodyHook on_body_;
  CURL* easy_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  AnswerHead head_;
  bool body_started_ = false;
  bool stopped_ = false;
  std::optional<Error> failure_;
};

std::string status_text(const AnswerHead& head) {
  return "HTTP " + std::to_string(head.status) + (head.reason.empty() ? "" : " " + head.reason);
}

}  // namespace

Result<HttpsAnswer> https_get(const std::string& url, const HttpsOptions& options, std::size_t max_body) {
  HttpsAnswer answer;
  Exchange exchange([](const AnswerHead&) { return std::optional<Error>(); },
                    [&](std::string_view chunk, bool& stop) {
                      // Exactly max_body bytes are still accepted. With a limit of 100 and 90
                      // bytes held, a chunk of 20 would make 110, so the partial body is dropped
                      // and the transfer stops; the caller still gets the status.
                      if (answer.body.size() + chunk.size() > max_body) {
                        answer.body.clear();
                        answer.body_too_large = true;
                        stop = true;
                      } else {
                        answer.body.append(chunk);
                      }
                      return std::optional<Error>();
                    });
  auto head = exchange.run(url, options);
  if (!head) return head.error();
  answer.status = head->status;
  return answer;
}

// The hooks share `stated` and `received`. Bytes written before a failure stay in the file, as
// nothing here removes them.
Result<void> https_download(const std::string& url, host::File& file, const HttpsOptions& options,
                            std::uint64_t max_bytes, const DownloadSink& sink) {
  std::optional<std::uint64_t> stated;
  std::uint64_t received = 0;
  Exchange exchange(
      [&](const AnswerHead& head) -> std::optional<Error> {
        if (head.status < 200 || head.status > 299) {
          return fail(ErrorKind::Network, "the server answered " + status_text(head));
        }
        stated = head.stated_length;
        // A stated length over the limit is refused before the sink hears of a start and before a
        // byte is written.
        if (stated && *stated > max_bytes) {
          return fail(ErrorKind::InvalidInput, "the server states " + std::to_string(*stated) +
                                                   " bytes, more than the " + std::to_string(max_bytes) +
                                                   " bytes an update package may have");
        }
        if (sink.started) sink.started(stated);
        return std::nullopt;
      },
      [&](std::string_view chunk, bool&) -> std::optional<Error> {
        // The stated length and the limit are checked before a byte more is written.
        if (stated && received + chunk.size() > *stated) {
          return fail(ErrorKind::Network,
                      "the server sent more than the " + std::to_string(*stated) + " bytes it stated");
        }
        // This is the limit that holds when the server states no length.
        if (received + chunk.size() > max_bytes) {
          return fail(ErrorKind::InvalidInput, "the package is larger than the " + std::to_string(max_bytes) +
                                                   " bytes an update package may have");
        }
        if (auto written = file.write_all(chunk); !written) return written.error();
        // Counted only after the write succeeded, so `received` matches what the file was given.
        received += chunk.size();
        if (sink.written) sink.written(chunk.size());
        return std::nullopt;
      });
  auto head = exchange.run(url, options);
  if (!head) return head.error();
  return {};
}

}  // namespace vx::updater
