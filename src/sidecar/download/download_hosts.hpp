#pragma once

#include <string>
#include <string_view>

// The hosts that provisioning downloads from. The URL paths are fixed; the hosts are settings, so
// that a mirror (or a test server) can stand in for them.
namespace vx::sidecar {

struct DownloadHosts {
  // Release downloads of the code-hosting service that serves the managed Python runtime.
  std::string runtime_releases = "https://github.com";
  // The model hub that serves the PP-OCRv5 ONNX models.
  std::string model_hub = "https://www.modelscope.cn";
  // The object storage that serves the PP-OCRv5 server model archives.
  std::string model_archives = "https://paddle-model-ecology.bj.bcebos.com";
};

// The defaults, each replaced by its environment variable when that is set and not empty:
// VELLUMORIX_RUNTIME_HOST, VELLUMORIX_MODEL_HUB_HOST, VELLUMORIX_MODEL_ARCHIVE_HOST.
DownloadHosts download_hosts_from_environment();

// The host without trailing "/" followed by the absolute path.
std::string join_url(std::string_view host, std::string_view path);

// The managed runtime archive of this platform.
std::string runtime_archive_url(const DownloadHosts& hosts);

}  // namespace vx::sidecar
