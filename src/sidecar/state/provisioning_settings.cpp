/*
 * Starts from the built-in provisioning values and lays environment variables over them one by
 * one. Texts are taken as they are, while the archive size has to parse completely or the built-in
 * one stays.
 */
#include "sidecar/state/provisioning_settings.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "common/log.hpp"
#include "sidecar/support/log_target.hpp"
#include "sidecar/support/platform_profile.hpp"

namespace vx::sidecar {
namespace {

const char* environment_value(const char* variable) {
  const char* value = std::getenv(variable);
  // A variable set to nothing counts as unset, so it cannot blank out a built-in value.
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

void override_from(const char* variable, std::string& setting) {
  if (const char* value = environment_value(variable)) setting = value;
}

void override_size_from(const char* variable, std::uint64_t& setting) {
  const char* value = environment_value(variable);
  if (value == nullptr) return;
  std::string_view text(value);
  std::uint64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Both tests are needed: "12MB" parses as 12 but stops before the end, while a number too large
  // for 64 bits reports an error. Signs and blanks are refused as well. A plain "0" passes and
  // switches the length check off.
  if (error != std::errc() || end != text.data() + text.size()) {
    log::warn(kLogTarget, std::string(variable) + " is not a byte count and is ignored: " + std::string(text));
    return;
  }
  setting = parsed;
}

}  // namespace

// The size depends on the platform, so it is set here rather than by a default in the struct.
ProvisioningSettings::ProvisioningSettings() : runtime_archive_size(platform_profile().runtime_archive_size) {}

ProvisioningSettings provisioning_settings_from_environment() {
  ProvisioningSettings settings;
  settings.hosts = download_hosts_from_environment();
  override_size_from("VELLUMORIX_RUNTIME_ARCHIVE_SIZE", settings.runtime_archive_size);
  override_from("VELLUMORIX_RUNTIME_ARCHIVE_SHA256", settings.runtime_archive_sha256);
  override_from("VELLUMORIX_LAMA_MODEL_URL", settings.lama_model_url);
  override_from("VELLUMORIX_LAMA_MODEL_SHA256", settings.lama_model_sha256);
  override_from("VELLUMORIX_PADDLE_DET_ARCHIVE_SHA256", settings.paddle_det_archive_sha256);
  override_from("VELLUMORIX_PADDLE_REC_ARCHIVE_SHA256", settings.paddle_rec_archive_sha256);
  return settings;
}

}  // namespace vx::sidecar
