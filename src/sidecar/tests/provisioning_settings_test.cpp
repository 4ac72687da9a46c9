/*
 * Checks what provisioning settings hold by default and how environment variables replace them.
 * The environment cases set their variables through a scoped guard and read the settings while
 * that guard is alive, because the variables are process-wide and would otherwise reach later
 * tests.
 */
#include "sidecar/state/provisioning_settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "log_capture.hpp"

namespace vx::sidecar {
namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

// Sets the variables for its life and unsets them after.
class ScopedEnvironment {
 public:
  // The last argument 1 makes setenv overwrite a value the process already has.
  explicit ScopedEnvironment(Variables variables) : variables_(std::move(variables)) {
    for (const auto& [name, value] : variables_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Unsets rather than restores, so a value present before the guard is gone afterwards.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : variables_) ::unsetenv(name.c_str());
  }

 private:
  Variables variables_;
};

TEST(ProvisioningSettings, BuiltInValuesLeaveEveryDigestAndTheLinuxArchiveSizeUnchecked) {
  ProvisioningSettings settings;
  EXPECT_EQ(settings.runtime_archive_size, 0u);
  EXPECT_EQ(settings.lama_model_url, "https://github.com/Sanster/models/releases/download/add_big_lama/big-lama.pt");
  EXPECT_TRUE(settings.runtime_archive_sha256.empty());
  EXPECT_TRUE(settings.lama_model_sha256.empty());
  EXPECT_TRUE(settings.paddle_det_archive_sha256.empty());
  EXPECT_TRUE(settings.paddle_rec_archive_sha256.empty());
}

TEST(ProvisioningSettings, EnvironmentReplacesEachValue) {
  ScopedEnvironment environment(Variables{
      {"VELLUMORIX_MODEL_ARCHIVE_HOST", "http://127.0.0.1:9"},
      {"VELLUMORIX_RUNTIME_ARCHIVE_SIZE", "21843913"},
      {"VELLUMORIX_RUNTIME_ARCHIVE_SHA256", "AB12"},
      {"VELLUMORIX_LAMA_MODEL_URL", "http://mirror.test/big-lama.pt"},
      {"VELLUMORIX_LAMA_MODEL_SHA256", "cd34"},
      {"VELLUMORIX_PADDLE_DET_ARCHIVE_SHA256", "ef56"},
      {"VELLUMORIX_PADDLE_REC_ARCHIVE_SHA256", "0789"},
  });
  ProvisioningSettings settings = provisioning_settings_from_environment();
  EXPECT_EQ(settings.hosts.model_archives, "http://127.0.0.1:9");
  EXPECT_EQ(settings.runtime_archive_size, 21'843'913u);
  // The digest arrives exactly as written: upper case is kept, and a four-character text is
  // accepted at this point.
  EXPECT_EQ(settings.runtime_archive_sha256, "AB12");
  EXPECT_EQ(settings.lama_model_url, "http://mirror.test/big-lama.pt");
  EXPECT_EQ(settings.lama_model_sha256, "cd34");
  EXPECT_EQ(settings.paddle_det_archive_sha256, "ef56");
  EXPECT_EQ(settings.paddle_rec_archive_sha256, "0789");
}

TEST(ProvisioningSettings, SizeThatIsNotAByteCountIsIgnoredWithAWarning) {
  testing::LogCapture logs;
  // Each text fails for its own reason: a unit suffix, a sign, a leading blank, and a number too
  // large for 64 bits.
  for (const char* text : {"21MB", "-1", " 5", "99999999999999999999999"}) {
    ScopedEnvironment environment(Variables{{"VELLUMORIX_RUNTIME_ARCHIVE_SIZE", text}});
    EXPECT_EQ(provisioning_settings_from_environment().runtime_archive_size, 0u) << text;
  }
  // One warning for each of the four texts; a second record from any pass would fail here.
  EXPECT_EQ(logs.records().size(), 4u);
}

}  // namespace
}  // namespace vx::sidecar
