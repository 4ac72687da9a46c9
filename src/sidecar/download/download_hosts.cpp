/*
 * Builds download URLs from hosts that start at built-in defaults and are replaced one by one from
 * the environment.
 */
#include "sidecar/download/download_hosts.hpp"

#include <cstdlib>

#include "sidecar/support/platform_profile.hpp"

namespace vx::sidecar {
namespace {

void override_from(const char* variable, std::string& host) {
  const char* value = std::getenv(variable);
  // An empty variable counts as unset, so it cannot blank out a default host.
  if (value != nullptr && value[0] != '\0') host = value;
}

}  // namespace

DownloadHosts download_hosts_from_environment() {
  DownloadHosts hosts;
  override_from("VELLUMORIX_RUNTIME_HOST", hosts.runtime_releases);
  override_from("VELLUMORIX_MODEL_HUB_HOST", hosts.model_hub);
  override_from("VELLUMORIX_MODEL_ARCHIVE_HOST", hosts.model_archives);
  return hosts;
}

std::string join_url(std::string_view host, std::string_view path) {
  while (host.ends_with('/')) host.remove_suffix(1);
  // The path must bring its own leading slash: "h//" and "/a" give "h/a".
  return std::string(host) + std::string(path);
}

std::string runtime_archive_url(const DownloadHosts& hosts) {
  return join_url(hosts.runtime_releases, platform_profile().runtime_archive_path);
}

}  // namespace vx::sidecar
