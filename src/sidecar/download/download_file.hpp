#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "host/app_handle.hpp"

namespace vx::sidecar {

struct DownloadSpec {
  std::string phase;    // of every progress record
  std::string message;  // of every progress record; also names the download in error texts
  std::string url;
  std::filesystem::path target;
  std::uint64_t expected_size = 0;  // 0: no size given, no size checks
  std::uint8_t start_percent = 0;
  std::uint8_t end_percent = 0;
  // Lower- or upper-case hex digest; when set, the finished file must match it before it moves.
  std::optional<std::string> expected_sha256;
  // Tests only: a certificate authority file to trust in place of the system's store, for origins
  // that tests run with a certificate of their own. Never set from a setting or the environment.
  std::filesystem::path test_ca_file{};
};

// Fetches the URL into the target through a partial file beside it, resuming an earlier partial
// file with a Range request, and reports "downloading" progress between the two percents. A target
// already present with the expected size is kept; one of another size is replaced. A resume names
// the partial file's validator (kept beside it) in If-Range, so bytes of two different files are
// never joined; a partial file without one is dropped and fetched again from byte 0, and a 416
// answer drops the partial file and starts again once. With an expected size, an answer whose
// Content-Length is larger is refused before anything is written, and one that sends more bytes
// than expected is stopped at once and its partial file removed. A download from an https URL
// fails on a redirect to any other scheme. The finished file is moved into place only when its
// size (and digest, when given) is right. Goes through the proxy that the usual environment
// variables name (https_proxy, http_proxy, no_proxy, ...). Blocks the calling task's thread for the
// whole transfer (at most 900 s).
Result<void> download_file(const host::AppHandlePtr& app, const DownloadSpec& spec);

}  // namespace vx::sidecar
