/*
 * Puts a digest check around download_file, so that a file already on disk is held to the same pin
 * as a fresh one. fetch_file checks what is in place before the transfer;
 * discard_unless_digest_pinned cleans up afterwards, when a caller finds the fetched file
 * unusable.
 */
#include "sidecar/download/verified_download.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "host/file_system.hpp"
#include "sidecar/support/log_target.hpp"
#include "sidecar/support/sha256_stream.hpp"

namespace vx::sidecar {

namespace fs = std::filesystem;

std::optional<std::string> pinned(const std::string& sha256_setting) {
  if (sha256_setting.empty()) return std::nullopt;
  return sha256_setting;
}

bool file_matches_sha256(const fs::path& file, std::string_view sha256_hex) {
  auto opened = host::File::open(file, host::File::Mode::Read);
  // An unreadable file counts as a mismatch, which makes fetch_file remove and fetch it again.
  if (!opened) return false;
  Sha256Stream digest;
  // Reading in 64 KiB pieces keeps memory use flat for model files of many megabytes.
  std::string buffer(1 << 16, '\0');
  for (;;) {
    auto n = opened->read(buffer.data(), buffer.size());
    if (!n) return false;
    if (*n == 0) break;
    digest.update(std::string_view(buffer.data(), *n));
  }
  // Lengths are compared too, so a shortened digest never matches. Only the expected side is
  // folded to lower case.
  return std::ranges::equal(digest.hex_digest(), sha256_hex, [](char actual, char expected) {
    return actual == (expected >= 'A' && expected <= 'Z' ? static_cast<char>(expected + ('a' - 'A')) : expected);
  });
}

void discard_unless_digest_pinned(const fs::path& file, const std::string& sha256_setting) {
  if (pinned(sha256_setting)) return;
  log::warn(kLogTarget, "Removing " + file.string() + ", which turned out unusable; the next attempt fetches it again");
  // A file that is already gone is the wanted result, so only other errors are logged; the
  // caller's own failure stays the one reported.
  if (auto removed = host::remove_file(file); !removed && removed.error().kind != ErrorKind::NotFound) {
    log::warn(kLogTarget, "Cannot remove " + file.string() + ": " + removed.error().message);
  }
}

Result<void> fetch_file(const host::AppHandlePtr& app, const DownloadSpec& spec) {
  if (spec.expected_sha256) {
    auto present = host::file_metadata(spec.target);
    // A file of the wrong size is not hashed, since download_file replaces it anyway. Without an
    // expected size, any present file is hashed.
    bool in_place = present && (spec.expected_size == 0 || present->size == spec.expected_size);
    if (in_place && !file_matches_sha256(spec.target, *spec.expected_sha256)) {
      log::warn(kLogTarget, spec.target.string() + " does not match its pinned SHA-256; fetching it again");
      // Removal is required: download_file keeps a target of the right size without looking at its
      // digest.
      if (auto removed = host::remove_file(spec.target); !removed) {
        return removed.error().with_context("Failed to replace partial " + spec.target.string());
      }
    }
  }
  return download_file(app, spec);
}

}  // namespace vx::sidecar
