#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "updater/release_manifest.hpp"
#include "updater/update_settings.hpp"

// The updater at work: it asks the endpoints for the release manifest, downloads the offered
// package into a private folder, verifies its signature and only then hands it to the installer.
namespace vx::updater {

// An update package larger than this is refused, stated or not.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;
// A release manifest is a few hundred bytes; anything past this is not one.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

// What a download reports, in the order it happens: "Started" with the length the server states
// (if it states one), "Progress" with the bytes of each new stretch (together they make the
// package), "Finished" once the whole package is on disk, before it is verified and installed.
struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;  // of Started
  std::uint64_t chunk_length = 0;               // of Progress
};

using DownloadEvents = std::function<void(const DownloadEvent&)>;

// Hands a verified package to the system's installer and waits for it to end
// (host::install_update_package in the program). `sha256` is the digest of the bytes that were
// verified (64 lower-case hex digits): the installer installs only a package that still has it.
using PackageInstaller = std::function<Result<void>(const std::filesystem::path& package, std::string_view sha256)>;

struct UpdateServiceConfig {
  UpdateSettings settings;
  std::string current_version;       // the running program's version, as the manifest's is compared to it
  std::vector<std::string> targets;  // the names looked up in a manifest's "platforms", best first
  PackageInstaller installer;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  // Where the private download folder is made; the system's temporary folder when empty.
  std::filesystem::path download_parent;
  // Tests only: trust this certificate authority instead of the system's store.
  std::filesystem::path test_ca_file;
};

// An update that a check found, under the id that download_and_install takes.
struct FoundUpdate {
  std::uint64_t id = 0;
  AvailableUpdate update;
};

class UpdateService {
 public:
  explicit UpdateService(UpdateServiceConfig config);

  const std::string& current_version() const { return config_.current_version; }

  // Asks the endpoints in order, each within `timeout`, and takes the first that answers with a
  // release manifest: the update when its version is newer than the program's, nothing when not.
  // When none does, the failure says whether an endpoint answered without a valid manifest (the
  // no-valid-release text) or none could be reached at all (a text that never reads as that).
  // The update found is kept for download_and_install; every check forgets the one before.
  Result<std::optional<FoundUpdate>> check(std::chrono::milliseconds timeout);

  // Downloads the package of the update the latest check found under `id` into a fresh private
  // folder, reporting progress, verifies its minisign signature against the configured key, and
  // only then installs it. The folder leaves with everything in it whatever the outcome, so a
  // package that failed verification is never left behind. One install at a time: a call while
  // one runs fails at once.
  Result<void> download_and_install(std::uint64_t id, const DownloadEvents& on_event);

 private:
  UpdateServiceConfig config_;
  std::mutex mutex_;
  std::optional<FoundUpdate> latest_;
  std::uint64_t next_id_ = 1;
  std::atomic<bool> installing_{false};
};

// The file name a package is stored under: the last segment of its URL's path, with only letters,
// digits and ".+-_" kept, or "update-package" when nothing usable is left.
std::string package_file_name(std::string_view url);

}  // namespace vx::updater
