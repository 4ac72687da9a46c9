// Checks of the Python environment that never end: each is stopped at the time limit and counts as
// failed, and the status report, which runs the import checks, still answers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <vector>

#include "provisioning_fixture.hpp"
#include "sidecar/provisioning/paddle_engine.hpp"
#include "sidecar/provisioning/python_checks.hpp"
#include "sidecar/provisioning/rapid_models.hpp"
#include "sidecar/server/ocr_status.hpp"

namespace vx::sidecar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

class CheckTimeLimitTest : public testing::ProvisioningTest {
 protected:
  CheckTimeLimitTest() {
    testing::lay_out_finished_installation(python, app_data);
    engine->settings.check_time_limit = kLimit;
  }
  static constexpr std::chrono::milliseconds kLimit = 700ms;
};

TEST_F(CheckTimeLimitTest, StatusAnswersWithinTheLimitWhileAnImportCheckHangs) {
  python.script({{"hang", {"rapid-import"}}});
  // The first child started brings up the thread that forks every child, which stays for good.
  ASSERT_TRUE(python_check_passes(venv_python, kPythonVersionCheck, kLimit));
  const std::size_t threads_before = thread_count();

  // Status requests that overlap the hung check join it rather than starting processes of their own.
  auto started = Clock::now();
  std::vector<std::future<OcrStatus>> asks;
  for (int i = 0; i < 4; ++i) {
    asks.push_back(std::async(std::launch::async, [&] { return ocr_status(*app, *engine); }));
  }
  for (auto& ask : asks) {
    ASSERT_EQ(ask.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(ask.get().rapid_ready);
  }
  auto took = Clock::now() - started;
  EXPECT_GE(took, kLimit);
  EXPECT_LT(took, kLimit + 5s);
  asks.clear();
  EXPECT_EQ(python.count("rapid-import"), 1u);

  // The check that ran out counts as failed until the environment changes; nothing is started again.
  started = Clock::now();
  EXPECT_FALSE(ocr_status(*app, *engine).rapid_ready);
  EXPECT_LT(Clock::now() - started, kLimit);
  EXPECT_EQ(python.count("rapid-import"), 1u);
  EXPECT_EQ(thread_count(), threads_before);

  bool warned = false;
  for (const auto& message : logs.messages()) {
    warned |=
        message == "RapidOCR import check of " + venv_python.string() + " did not finish within 700 ms and was stopped";
  }
  EXPECT_TRUE(warned);

  // Once provisioning has run again (a new generation), the check is asked again, and passes.
  python.script({{"hang", nlohmann::json::array()}});
  engine->environment_generation.fetch_add(1);
  EXPECT_TRUE(ocr_status(*app, *engine).rapid_ready);
}

TEST_F(CheckTimeLimitTest, HungEngineProbeFailsVerificationAsATimeout) {
  struct Case {
    const char* probe;
    std::function<Result<void>()> verify;
    std::string error;
  };
  const Case cases[] = {
      {"rapid-probe", [&] { return verify_rapid_engine(app, *engine, venv_python); },
       "RapidOCR engine verification failed using " + venv_python.string() + ": did not finish within 700 ms"},
      {"paddle-probe", [&] { return ensure_paddle_server_models(app, *engine, venv_python); },
       "PaddleOCR verification failed: did not finish within 700 ms"},
  };
  testing::lay_out_finished_installation(python, app_data, {.paddle = true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    python.script({{"hang", {c.probe}}});
    auto started = Clock::now();
    auto verified = c.verify();
    EXPECT_LT(Clock::now() - started, kLimit + 5s);
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message, c.error);
    EXPECT_EQ(verified.error().kind, ErrorKind::Timeout);
  }
}

}  // namespace
}  // namespace vx::sidecar
