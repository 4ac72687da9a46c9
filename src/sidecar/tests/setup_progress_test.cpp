/*
 * Pins the setup progress record as listeners see it: its JSON keys and their order, its log line,
 * and the events the emit helpers send through an app handle. One helper call is expected to
 * produce one "setup-progress" event and one log line. The last test uses a handle whose emit
 * throws, to show that logging does not depend on delivery.
 */
#include "sidecar/support/setup_progress.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "common/log.hpp"
#include "log_capture.hpp"
#include "support/fake_app_handle.hpp"

namespace vx::sidecar {
namespace {

using testing::LogCapture;

TEST(SetupProgress, RunningRecordHasAllSevenKeysInOrder) {
  // The three empty values at the end are the two byte counts and the detail; they must appear as
  // null, not be left out, so that the record has the same keys in every state.
  SetupProgress progress{"venv", "Setting up OCR engine...", 18, "running", {}, {}, {}};
  EXPECT_EQ(to_json(progress).dump(),
            R"({"phase":"venv","message":"Setting up OCR engine...","percent":18,"state":"running",)"
            R"("bytes_downloaded":null,"bytes_total":null,"detail":null})");
  EXPECT_EQ(setup_log_line(progress), "[setup] venv: Setting up OCR engine... (18%, running)");
}

TEST(SetupProgress, TextsAreEscapedOnlyWhereJsonNeedsIt) {
  // The byte counts are above 4,294,967,295, so a 32-bit field would cut them. The log line below
  // carries the message as it is, with its quotes unescaped and its line break intact.
  SetupProgress progress{"models", "say \"hi\" \\ next\nline é", 5, "downloading", 5'000'000'000ULL, 6'000'000'000ULL,
                         {}};
  EXPECT_EQ(to_json(progress).dump(-1, ' ', false),
            R"({"phase":"models","message":"say \"hi\" \\ next\nline é","percent":5,"state":"downloading",)"
            R"("bytes_downloaded":5000000000,"bytes_total":6000000000,"detail":null})");
  EXPECT_EQ(setup_log_line(progress), "[setup] models: say \"hi\" \\ next\nline é (5%, downloading)");
}

TEST(SetupProgress, ShorthandsEmitEventsAndLogLines) {
  LogCapture logs;
  auto app = std::make_shared<testing::FakeAppHandle>();
  // Both pointers share one object: the helpers take the interface, while `app` keeps access to
  // the recorded events.
  host::AppHandlePtr handle = app;
  emit_setup_ready(handle, "verify", "Local OCR engine verified");
  emit_setup_failed(handle, "venv", "OCR environment setup failed", "pip failed: boom");
  emit_setup_running(handle, "runtime", "Checking managed Python runtime...", 2);

  auto events = app->events();
  ASSERT_EQ(events.size(), 3u);
  for (const auto& [name, payload] : events) EXPECT_EQ(name, "setup-progress");
  std::vector<std::string> keys;
  for (const auto& item : events[0].second.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"phase", "message", "percent", "state", "bytes_downloaded", "bytes_total",
                                            "detail"}));
  // The ready and failed helpers take no percent; they fill in 100 and 0 themselves.
  EXPECT_EQ(events[0].second["percent"], 100);
  EXPECT_EQ(events[0].second["state"], "ready");
  EXPECT_TRUE(events[0].second["detail"].is_null());
  EXPECT_EQ(events[1].second["percent"], 0);
  EXPECT_EQ(events[1].second["state"], "failed");
  EXPECT_EQ(events[1].second["detail"], "pip failed: boom");
  EXPECT_TRUE(events[1].second["bytes_total"].is_null());
  EXPECT_EQ(events[2].second["state"], "running");

  auto records = logs.records();
  ASSERT_EQ(records.size(), 3u);
  // Even the failed record is logged at Info: its state is told by the text, not by the level.
  EXPECT_EQ(records[1].level, log::Level::Info);
  EXPECT_EQ(records[1].target, "vellumorix_desktop_beta_lib::sidecar");
  EXPECT_EQ(records[1].message, "[setup] venv: OCR environment setup failed (0%, failed)");
}

// A window that is gone: every emission fails.
class ThrowingAppHandle final : public host::AppHandle {
 public:
  Result<std::filesystem::path> app_data_dir() const override { return fail("unknown path"); }
  Result<std::filesystem::path> resource_dir() const override { return fail("unknown path"); }
  void emit(std::string_view, const nlohmann::ordered_json&) const override { throw std::runtime_error("window gone"); }
  host::TaskRuntime& runtime() const override { return runtime_; }

 private:
  // One worker is enough to satisfy the interface. It is mutable because runtime() is const yet
  // hands out a reference that can be changed.
  mutable host::TaskRuntime runtime_{1};
};

TEST(SetupProgress, FailedEmissionStillLogsAndReturns) {
  LogCapture logs;
  host::AppHandlePtr app = std::make_shared<ThrowingAppHandle>();
  // The exception from emit must stop inside the helper; if it came through, the test would end
  // here and the log line would not be compared.
  emit_setup_running(app, "lama", "Installing PyTorch...", 40);
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"[setup] lama: Installing PyTorch... (40%, running)"});
}

}  // namespace
}  // namespace vx::sidecar
