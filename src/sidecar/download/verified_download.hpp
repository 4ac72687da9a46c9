#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "host/app_handle.hpp"
#include "sidecar/download/download_file.hpp"

// Downloads that provisioning runs or unpickles are held to a pinned SHA-256 wherever they come
// from: a fresh transfer, or a file that an earlier run left in place.
namespace vx::sidecar {

// The digest to pass in a DownloadSpec: nothing for an empty setting.
std::optional<std::string> pinned(const std::string& sha256_setting);

// Whether the file's SHA-256 equals the hex digest (either case); false when it cannot be read.
bool file_matches_sha256(const std::filesystem::path& file, std::string_view sha256_hex);

// For a fetched file that failed its use (an archive that does not unpack or gives no runtime):
// unless a pinned digest vouches for its bytes, it is removed, so that the next attempt fetches it
// again instead of failing alike; a size alone cannot tell a damaged or substituted file of that
// size. A file that matched its digest is the published one and stays.
void discard_unless_digest_pinned(const std::filesystem::path& file, const std::string& sha256_setting);

// download_file, and with a pinned digest also for a target that is already in place at its size:
// such a file is used only when its digest matches, and is fetched again otherwise.
Result<void> fetch_file(const host::AppHandlePtr& app, const DownloadSpec& spec);

}  // namespace vx::sidecar
