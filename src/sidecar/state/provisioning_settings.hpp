#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "sidecar/download/download_hosts.hpp"

// What provisioning fetches from where, and which digests it holds the files to. Every value is a
// setting: a mirror, a test server or a pinned digest takes its place without a new build.
namespace vx::sidecar {

inline constexpr const char* kDefaultLamaModelUrl =
    "https://github.com/Sanster/models/releases/download/add_big_lama/big-lama.pt";

// How long one check of the Python environment (a version or import check, an engine probe) may
// run before it counts as failed and is stopped. pip and tar have no such limit.
inline constexpr std::chrono::seconds kCheckTimeLimit{120};

struct ProvisioningSettings {
  DownloadHosts hosts;
  // Exact byte length of the managed runtime archive; 0 leaves it unchecked (the Linux default
  // until it is pinned).
  std::uint64_t runtime_archive_size;
  // The whole URL of the LaMa model file.
  std::string lama_model_url = kDefaultLamaModelUrl;
  // SHA-256 digests in hex (either case) of the files that are run or unpickled; an empty one
  // leaves its file unchecked.
  std::string runtime_archive_sha256;
  std::string lama_model_sha256;
  std::string paddle_det_archive_sha256;
  std::string paddle_rec_archive_sha256;
  // kCheckTimeLimit; tests shorten it.
  std::chrono::milliseconds check_time_limit = kCheckTimeLimit;

  // The built-in values, with the platform profile's archive size.
  ProvisioningSettings();
};

// The built-in values, each replaced by its environment variable when that is set and not empty:
// the hosts of download_hosts_from_environment, VELLUMORIX_RUNTIME_ARCHIVE_SIZE (decimal bytes),
// VELLUMORIX_RUNTIME_ARCHIVE_SHA256, VELLUMORIX_LAMA_MODEL_URL, VELLUMORIX_LAMA_MODEL_SHA256,
// VELLUMORIX_PADDLE_DET_ARCHIVE_SHA256 and VELLUMORIX_PADDLE_REC_ARCHIVE_SHA256. A size that is not
// a decimal number is ignored with a warning.
ProvisioningSettings provisioning_settings_from_environment();

}  // namespace vx::sidecar
