#include "sidecar/download/download_file.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <system_error>

#include "common/log.hpp"
#include "host/file_system.hpp"
#include "sidecar/download/download_rules.hpp"
#include "sidecar/support/http_status.hpp"
#include "sidecar/support/log_target.hpp"
#include "sidecar/support/setup_progress.hpp"
#include "sidecar/support/sha256_stream.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;

constexpr long kTimeoutSeconds = 900;
constexpr long kMaxRedirects = 10;
constexpr long kReceiveBufferBytes = 256L * 1024;

std::string display(const fs::path& p) { return p.string(); }

// The file's length, nothing when it does not exist, or the system's error.
Result<std::optional<std::uint64_t>> stat_size(const fs::path& p) {
  auto metadata = host::file_metadata(p);
  if (metadata) return std::optional<std::uint64_t>(metadata->size);
  ErrorKind kind = metadata.error().kind;
  if (kind == ErrorKind::NotFound || kind == ErrorKind::NotADirectory) return std::optional<std::uint64_t>();
  return metadata.error();
}

// Feeds the first `length` bytes of the file into the digest.
Result<void> hash_prefix(const fs::path& path, std::uint64_t length, Sha256Stream& digest) {
  auto file = host::File::open(path, host::File::Mode::Read);
  if (!file) return file.error();
  std::string buffer(1 << 16, '\0');
  while (length > 0) {
    auto n = file->read(buffer.data(), std::min<std::uint64_t>(buffer.size(), length));
    if (!n) return n.error();
    if (*n == 0) break;
    digest.update(std::string_view(buffer.data(), *n));
    length -= *n;
  }
  return {};
}

std::string lower_hex(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// The validator kept beside a partial file; nothing when there is none (the server sent none, or the
// partial file is older than validators), an error when one is there but unreadable or garbled.
Result<std::optional<std::string>> stored_validator(const fs::path& file) {
  auto text = host::read_whole_file(file);
  if (!text) {
    if (text.error().kind == ErrorKind::NotFound) return std::optional<std::string>();
    return text.error();
  }
  std::string value = *text;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  if (value.empty() || !header_value_usable(value)) return fail(ErrorKind::InvalidInput, "not a header value");
  return std::optional<std::string>(value);
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlHandle {
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

// One HTTP exchange of a download: the request, the response's headers, the body into the partial
// file, and the checks and move at its end.
class Transfer {
 public:
  enum class Outcome { Finished, RestartFromZero };

  // `validator` (resuming only): what the partial file's response was validated by, sent as If-Range.
  Transfer(const host::AppHandlePtr& app, const DownloadSpec& spec, fs::path partial, std::uint64_t existing,
           bool resume, std::optional<std::string> validator)
      : app_(app),
        spec_(spec),
        partial_(std::move(partial)),
        validator_file_(validator_path(partial_)),
        existing_(existing),
        resume_(resume),
        validator_(std::move(validator)),
        https_only_(starts_with_ignoring_case(spec.url, "https://")) {}

  Result<Outcome> run() {
    init_curl_once();
    CurlHandle curl;
    if (curl.easy == nullptr) return fail("Failed to download " + spec_.message + ": cannot create an HTTP client");
    configure(curl);

    emit_setup_progress(app_, spec_.phase, spec_.message, spec_.start_percent, "downloading", resume_ ? existing_ : 0,
                        spec_.expected_size);

    CURLcode code = curl_easy_perform(curl.easy);
    if (discard_partial_) {
      file_.reset();
      (void)host::remove_file(partial_);
      (void)host::remove_file(validator_file_);
    }
    if (failure_) return *failure_;
    if (restart_) return Outcome::RestartFromZero;
    if (code != CURLE_OK) {
      Error client_error = fail(code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::Timeout : ErrorKind::Network,
                                error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(code));
      // Before the final response's headers the request itself failed; afterwards the body was cut off.
      if (!body_started_) return client_error.with_context("Failed to download " + spec_.message);
      return client_error.with_context("Failed while downloading " + spec_.message);
    }
    if (!body_started_ && !begin_body()) {
      if (failure_) return *failure_;
      return Outcome::RestartFromZero;
    }
    auto finished = finish();
    if (!finished) return finished.error();
    return Outcome::Finished;
  }

 private:
  void configure(CurlHandle& curl) {
    CURL* easy = curl.easy;
    curl_easy_setopt(easy, CURLOPT_URL, spec_.url.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A download that starts on https never continues in the clear; take_header names the
    // redirect that tries, this is the client's own guard behind it.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https_only_ ? "https" : "http,https");
    // The limit covers the whole exchange, body included; a cut-off transfer resumes next time.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // A proxy's answer to CONNECT is not the origin's response; its headers are kept from us.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!spec_.test_ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, spec_.test_ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    easy_ = easy;
    if (resume_) {
      std::string range = "Range: bytes=" + std::to_string(existing_) + "-";
      curl.headers = curl_slist_append(curl.headers, range.c_str());
      // The server sends the rest only when its file is still the one the partial file came from,
      // and the whole new file otherwise (200).
      if (validator_) curl.headers = curl_slist_append(curl.headers, ("If-Range: " + *validator_).c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, curl.headers);
    }
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    // Any value other than the line's length makes the client abort the transfer.
    return static_cast<Transfer*>(self)->take_header(std::string_view(data, size * count)) ? size * count : 0;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    // Any value other than the chunk's length makes the client abort the transfer.
    return transfer->take_chunk(std::string_view(data, size * count)) ? size * count : 0;
  }

  // Every response's headers pass here: interim 1xx answers, redirects the client follows, and
  // the final response (and, were they not suppressed, a proxy's answer to CONNECT). Only the
  // latest response's headers are kept, and only the end of the final response's headers starts
  // the body, once: nothing before it, nor any line after it (trailers), opens the partial file.
  bool take_header(std::string_view line) {
    if (body_started_) return true;
    if (line.starts_with("HTTP/")) {
      status_ = parse_status_line(line);
      content_range_.reset();
      content_length_.reset();
      etag_.reset();
      last_modified_.reset();
      location_ = false;
      return true;
    }
    if (line == "\r\n" || line == "\n") return is_final_response() ? begin_body() : true;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (equals_ignoring_case(name, "Content-Range") && !content_range_) content_range_ = std::string(value);
    if (equals_ignoring_case(name, "Content-Length") && !content_length_) content_length_ = std::string(value);
    if (equals_ignoring_case(name, "ETag") && !etag_) etag_ = std::string(value);
    if (equals_ignoring_case(name, "Last-Modified") && !last_modified_) last_modified_ = std::string(value);
    if (equals_ignoring_case(name, "Location")) {
      location_ = true;
      if (https_only_ && status_ >= 300 && status_ < 400 && !location_keeps_https(value)) {
        failure_ = fail(ErrorKind::Network, "Failed to download " + spec_.message +
                                                ": refused a redirect from https to " + std::string(value));
        return false;
      }
    }
    return true;
  }

  // The status code of "HTTP/<version> <code> <reason>", or 0.
  static long parse_status_line(std::string_view line) {
    auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    long code = 0;
    for (char c : line.substr(space + 1, 3)) {
      if (c < '0' || c > '9') return 0;
      code = code * 10 + (c - '0');
    }
    return code;
  }

  // The headers that just ended are the final response's: the client counts them as the answer to
  // the request (a proxy's answer to CONNECT never is), and no interim answer or followed redirect
  // comes after them.
  bool is_final_response() const {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status_ == 0 || status != status_) return false;
    return !(status >= 100 && status < 200) && !(status >= 300 && status < 400 && status != 304 && location_);
  }

  std::optional<std::string> usable(const std::optional<std::string>& value) const {
    if (value && header_value_usable(*value)) return value;
    return std::nullopt;
  }

  // The final response's status and headers decide how the body is written. False aborts the
  // transfer, with failure_ or restart_ saying why.
  bool begin_body() {
    body_started_ = true;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (resume_ && status == 416) {
      // The server's file is no longer than the partial one: it changed, so none of it is kept.
      log::warn(kLogTarget, "The server cannot resume " + display(partial_) + " from byte " +
                                std::to_string(existing_) + " (HTTP 416); starting again from byte 0");
      restart_ = true;
      return false;
    }
    if (status < 200 || status > 299) {
      failure_ = fail(ErrorKind::Network, spec_.message + " download failed: HTTP " + http_status_text(status));
      return false;
    }
    bool append = resume_ && status == 206;
    auto content_range = usable(content_range_);
    if (append) {
      // Appending is only sound when the answer starts exactly where the partial file ends.
      auto first = content_range ? parse_content_range_start(*content_range) : std::nullopt;
      if (first != existing_) {
        log::warn(kLogTarget, "Resumed download of " + display(partial_) + " does not start at byte " +
                                  std::to_string(existing_) + "; starting again from byte 0");
        restart_ = true;
        return false;
      }
      // A server that ignored If-Range still gives itself away by naming another validator.
      auto answered = resume_validator(usable(etag_), usable(last_modified_));
      if (validator_ && answered && *answered != *validator_) {
        log::warn(kLogTarget,
                  "The server's file changed since " + display(partial_) + " was begun; starting again from byte 0");
        restart_ = true;
        return false;
      }
    }

    // With a size to expect, an answer that announces more is refused before anything is written.
    std::uint64_t kept = append ? existing_ : 0;
    std::optional<std::uint64_t> announced;
    if (auto length = usable(content_length_)) announced = parse_content_length(*length);
    if (spec_.expected_size != 0 && announced.value_or(0) > spec_.expected_size - kept) {
      failure_ = fail("Failed to download " + spec_.message + ": the server announced " + std::to_string(*announced) +
                      " bytes, more than the " + std::to_string(spec_.expected_size - kept) + " expected");
      return false;
    }

    std::optional<std::uint64_t> range_total = content_range ? parse_content_range_total(*content_range) : std::nullopt;
    if (range_total) {
      total_ = *range_total;
    } else if (spec_.expected_size != 0) {
      total_ = spec_.expected_size;
    } else if (announced) {
      total_ = *announced > std::numeric_limits<std::uint64_t>::max() - kept ? std::numeric_limits<std::uint64_t>::max()
                                                                             : *announced + kept;
    } else {
      total_ = 1;
    }

    auto opened = host::File::open(partial_, append ? host::File::Mode::Append : host::File::Mode::Truncate);
    if (!opened) {
      failure_ = opened.error().with_context("Failed to open " + display(partial_));
      return false;
    }
    file_.emplace(std::move(opened).value());
    // A new partial file records what validates it before its first byte, so a later resume
    // never joins bytes of two different files.
    if (!append) {
      if (auto recorded = record_validator(resume_validator(usable(etag_), usable(last_modified_))); !recorded) {
        failure_ = recorded.error();
        return false;
      }
    }
    downloaded_ = kept;
    last_percent_ = spec_.start_percent;
    if (spec_.expected_sha256) {
      digest_.emplace();
      if (append) {
        if (auto hashed = hash_prefix(partial_, existing_, *digest_); !hashed) {
          failure_ = hashed.error().with_context("Failed to read " + display(partial_));
          return false;
        }
      }
    }
    return true;
  }

  bool take_chunk(std::string_view chunk) {
    if (!body_started_ && !begin_body()) return false;
    // More than the expected size is never written: a server that streams without end would fill
    // the disk, and what it sent is not the file, so none of it is kept.
    if (spec_.expected_size != 0 && chunk.size() > spec_.expected_size - downloaded_) {
      failure_ = fail("Failed to download " + spec_.message + ": the server sent more than the expected " +
                      std::to_string(spec_.expected_size) + " bytes");
      discard_partial_ = true;
      return false;
    }
    if (auto written = file_->write_all(chunk); !written) {
      failure_ = written.error().with_context("Failed to write " + display(partial_));
      return false;
    }
    if (digest_) digest_->update(chunk);
    downloaded_ += chunk.size();
    std::uint8_t percent = download_percent(spec_.start_percent, spec_.end_percent, downloaded_, total_);
    if (percent != last_percent_) {
      last_percent_ = percent;
      emit_setup_progress(app_, spec_.phase, spec_.message, std::min(percent, spec_.end_percent), "downloading",
                          downloaded_, total_);
    }
    return true;
  }

  // Writes the validator beside the partial file, or removes an older one when there is none.
  Result<void> record_validator(const std::optional<std::string>& validator) {
    if (validator) {
      if (auto written = host::write_file_atomically(validator_file_, *validator + "\n"); !written) {
        return written.error().with_context("Failed to write " + display(validator_file_));
      }
      return {};
    }
    if (auto removed = host::remove_file(validator_file_); !removed && removed.error().kind != ErrorKind::NotFound) {
      return removed.error().with_context("Failed to remove " + display(validator_file_));
    }
    return {};
  }

  // Checks the finished partial file and moves it into place.
  Result<void> finish() {
    auto length = file_->size();
    if (!length) return length.error().with_context("Failed to read " + display(partial_));
    std::uint64_t size = *length;
    if (spec_.expected_size != 0 && size != spec_.expected_size) {
      return fail(spec_.message + " has unexpected size: got " + std::to_string(size) + ", expected " +
                  std::to_string(spec_.expected_size));
    }
    if (digest_) {
      std::string actual = digest_->hex_digest();
      std::string expected = lower_hex(*spec_.expected_sha256);
      if (actual != expected) {
        return fail(spec_.message + " has unexpected SHA-256: got " + actual + ", expected " + expected);
      }
    }
    if (auto moved = host::rename_file(partial_, spec_.target); !moved) {
      return moved.error().with_context("Failed to move " + display(partial_) + " to " + display(spec_.target));
    }
    (void)host::remove_file(validator_file_);
    emit_setup_progress(app_, spec_.phase, spec_.message, spec_.end_percent, "downloading", size, size);
    return {};
  }

  const host::AppHandlePtr& app_;
  const DownloadSpec& spec_;
  const fs::path partial_;
  const fs::path validator_file_;
  const std::uint64_t existing_;
  const bool resume_;
  const std::optional<std::string> validator_;
  const bool https_only_;

  CURL* easy_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::optional<std::string> content_range_;
  std::optional<std::string> content_length_;
  std::optional<std::string> etag_;
  std::optional<std::string> last_modified_;
  long status_ = 0;  // of the latest status line
  bool location_ = false;
  bool body_started_ = false;
  bool restart_ = false;
  bool discard_partial_ = false;  // what the partial file holds is not the file: it goes
  std::optional<Error> failure_;
  std::optional<host::File> file_;
  std::uint64_t total_ = 1;
  std::uint64_t downloaded_ = 0;
  std::uint8_t last_percent_ = 0;
  std::optional<Sha256Stream> digest_;
};

}  // namespace

Result<void> download_file(const host::AppHandlePtr& app, const DownloadSpec& spec) {
  auto present = stat_size(spec.target);
  if (!present) return present.error().with_context("Failed to read " + display(spec.target));
  if (*present) {
    std::uint64_t size = **present;
    if (spec.expected_size == 0 || size == spec.expected_size) {
      emit_setup_progress(app, spec.phase, spec.message, spec.end_percent, "downloading", size, size);
      return {};
    }
    if (auto removed = host::remove_file(spec.target); !removed) {
      return removed.error().with_context("Failed to replace partial " + display(spec.target));
    }
  }

  fs::path parent = spec.target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return os_error(ec).with_context("Failed to create " + display(parent));
  }

  fs::path partial = partial_path(spec.target);
  auto partial_size = stat_size(partial);
  std::uint64_t existing = partial_size && *partial_size ? **partial_size : 0;
  // A partial file that is already complete, or too long, cannot be resumed: start again.
  bool resume = spec.expected_size != 0 && existing != 0 && existing < spec.expected_size;
  std::optional<std::string> validator;
  if (resume) {
    // Without a validator the server cannot be asked for the rest of the very same file: its file
    // may have changed, even to one of the same size, so nothing of the partial file is kept.
    auto stored = stored_validator(validator_path(partial));
    if (stored && *stored) {
      validator = *stored;
    } else {
      log::warn(kLogTarget, "Nothing tells which file " + display(partial) + " was downloaded from (" +
                                (stored ? std::string("the server named no validator") : stored.error().message) +
                                "); starting again from byte 0");
      resume = false;
      existing = 0;
      (void)host::remove_file(partial);
      (void)host::remove_file(validator_path(partial));
    }
  }

  auto outcome = Transfer(app, spec, partial, existing, resume, validator).run();
  if (outcome && *outcome == Transfer::Outcome::RestartFromZero) {
    // Nothing of the old partial file is kept, even if the new transfer fails before its body.
    (void)host::remove_file(partial);
    (void)host::remove_file(validator_path(partial));
    outcome = Transfer(app, spec, partial, 0, false, std::nullopt).run();
  }
  if (!outcome) return outcome.error();
  return {};
}

}  // namespace vx::sidecar
