/*
 * Finds an update and carries it through to the installer. A check walks the configured endpoints
 * and stores the offer under a fresh id; an install looks that id up, downloads the package into a
 * private folder, verifies it and passes it on with its digest. The mutex guards the stored offer
 * and is held only for short reads and writes, while an atomic flag keeps installs from
 * overlapping.
 */
#include "updater/update_service.hpp"

#include <utility>

#include "common/log.hpp"
#include "host/file_system.hpp"
#include "host/private_folder.hpp"
#include "updater/failures.hpp"
#include "updater/https_transfer.hpp"
#include "updater/minisign.hpp"
#include "updater/version.hpp"

namespace vx::updater {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLogTarget = "vellumorix_desktop_beta_lib::updater";
// Progress goes to the window at most this often; the stretches in between are added up.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
constexpr std::size_t kMaxFileNameLength = 120;

// Matches on message text, so an error worded the same way is treated as this failure whatever
// produced it.
bool is_no_valid_release(const Error& error) { return error.message == failures::no_valid_release().message; }

// Adds up the written stretches and reports them as one Progress event per interval.
class ProgressReport {
 public:
  // Holds a reference to the callback, which must outlive this object.
  explicit ProgressReport(const DownloadEvents& on_event) : on_event_(on_event) {}

  void written(std::uint64_t length) {
    pending_ += length;
    if (Clock::now() - last_ >= kProgressInterval) flush();
  }

  // Sends nothing when no bytes are waiting, so the closing call after a download adds no empty
  // Progress event.
  void flush() {
    if (pending_ == 0) return;
    on_event_(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, std::exchange(pending_, 0)});
    last_ = Clock::now();
  }

 private:
  const DownloadEvents& on_event_;
  std::uint64_t pending_ = 0;
  // Starting one interval in the past lets the first stretch be reported at once.
  Clock::time_point last_ = Clock::now() - kProgressInterval;
};

// Clears the one-install-at-a-time flag when the install ends, however it ends.
class InstallSlot {
 public:
  // The exchange returns the previous value: false means this caller took the slot, true means
  // another install holds it. A refused caller must leave the flag alone when destroyed, or it
  // would free the running install's slot.
  explicit InstallSlot(std::atomic<bool>& flag) : flag_(flag), taken_(!flag.exchange(true)) {}
  ~InstallSlot() {
    if (taken_) flag_ = false;
  }
  InstallSlot(const InstallSlot&) = delete;
  InstallSlot& operator=(const InstallSlot&) = delete;
  bool taken() const { return taken_; }

 private:
  std::atomic<bool>& flag_;
  bool taken_;
};

}  // namespace

UpdateService::UpdateService(UpdateServiceConfig config) : config_(std::move(config)) {}

Result<std::optional<FoundUpdate>> UpdateService::check(std::chrono::milliseconds timeout) {
  {
    // The old offer is dropped before anything can fail, so a failed check leaves nothing to
    // install. The lock ends here and is not held during the requests.
    std::lock_guard lock(mutex_);
    latest_.reset();
  }
  auto current = parse_version(config_.current_version);
  if (!current) return current.error();
  if (auto usable = check_endpoints(config_.settings.endpoints); !usable) return usable.error();

  HttpsOptions options{timeout, config_.test_ca_file};
  bool answered = false;
  std::optional<Error> unreachable;
  for (const std::string& endpoint : config_.settings.endpoints) {
    auto answer = https_get(endpoint, options, kMaxManifestBytes);
    if (!answer) {
      log::warn(kLogTarget, "Update endpoint " + endpoint + " could not be reached: " + answer.error().message);
      unreachable = failures::unreachable(answer.error().message);
      continue;
    }
    // A body over the limit counts as an invalid manifest and is not parsed.
    auto read = answer->body_too_large ? Result<std::optional<AvailableUpdate>>(failures::no_valid_release())
                                       : read_check_answer(answer->status, answer->body, *current, config_.targets);
    if (!read && is_no_valid_release(read.error())) {
      log::warn(kLogTarget, "Update endpoint " + endpoint + " answered HTTP " + std::to_string(answer->status) +
                                " without a valid release manifest");
      answered = true;
      continue;
    }
    // Failures other than a missing valid release end the check without asking the remaining
    // endpoints.
    if (!read) return read.error();
    // A valid manifest with nothing newer also settles the check, and no offer is stored.
    if (!*read) return std::optional<FoundUpdate>();
    std::lock_guard lock(mutex_);
    // Ids count upwards, so an id from an earlier check does not match a later offer, even for the
    // same version.
    latest_ = FoundUpdate{next_id_++, std::move(**read)};
    return latest_;
  }
  // One answer outweighs any number of unreachable endpoints: if the first answers without a
  // manifest and the second cannot be reached, the result is no-valid-release. Otherwise the last
  // connection failure is returned.
  if (answered || !unreachable) return failures::no_valid_release();
  return *unreachable;
}

Result<void> UpdateService::download_and_install(std::uint64_t id, const DownloadEvents& on_event) {
  InstallSlot slot(installing_);
  if (!slot.taken()) return fail(ErrorKind::AlreadyExists, "An update is already being installed");

  // Works on a copy, so a check running meanwhile can replace the stored offer without changing
  // this install.
  std::optional<FoundUpdate> found;
  {
    std::lock_guard lock(mutex_);
    if (latest_ && latest_->id == id) found = latest_;
  }
  if (!found) return fail(ErrorKind::InvalidInput, "This update is no longer on offer; check for updates again");
  const UpdatePackage& offered = found->update.package;

  // Without a key, or with a signature that cannot be read, nothing could be verified: stop before
  // a byte is downloaded.
  auto key = minisign::parse_public_key(config_.settings.pubkey);
  if (!key) return key.error();
  auto signature = minisign::parse_signature(offered.signature);
  if (!signature) return signature.error();

  auto folder = host::PrivateFolder::create("vellumorix-update-", config_.download_parent);
  if (!folder) return folder.error().with_context("Failed to download the update");
  fs::path package = folder->path() / package_file_name(offered.url);
  {
    // The file lives in its own scope and is gone before verification opens the package by path.
    auto file = host::File::open(package, host::File::Mode::Truncate);
    if (!file) return file.error().with_context("Failed to download the update");
    ProgressReport progress(on_event);
    DownloadSink sink{
        [&](std::optional<std::uint64_t> stated) {
          on_event(DownloadEvent{DownloadEvent::Kind::Started, stated, 0});
        },
        [&](std::uint64_t length) { progress.written(length); },
    };
    log::info(kLogTarget, "Downloading update " + found->update.version + " from " + offered.url);
    auto downloaded =
        https_download(offered.url, *file, HttpsOptions{{}, config_.test_ca_file}, config_.max_package_bytes, sink);
    if (!downloaded) return downloaded.error().with_context("Failed to download the update");
    // Bytes gathered since the last report would otherwise be missing from the Progress total;
    // this must come before Finished.
    progress.flush();
  }
  on_event(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});

  auto verified = minisign::verify_file(package, *signature, *key);
  if (!verified) {
    log::error(kLogTarget, "Update " + found->update.version + " was not installed: " + verified.error().message);
    return verified.error();
  }
  log::info(kLogTarget, "Installing update " + found->update.version);
  // The installer runs while the private folder still exists, since locals are destroyed only
  // after the call returns.
  return config_.installer(package, minisign::sha256_text(*verified));
}

// The query is cut off before the last slash is sought, as it may contain slashes itself:
// "dl/My%20App.msi?k=a/b" becomes "dl/My%20App.msi", then "My%20App.msi", and finally
// "My20App.msi".
std::string package_file_name(std::string_view url) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole text.
  std::string_view last = path.substr(path.rfind('/') + 1);
  std::string name;
  for (char c : last) {
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '+' ||
                c == '-' || c == '_';
    if (kept && name.size() < kMaxFileNameLength) name += c;
  }
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  // Leading dots are gone by now, so a segment such as ".." ends up empty and takes the fallback
  // name.
  return name.empty() ? "update-package" : name;
}

}  // namespace vx::updater
