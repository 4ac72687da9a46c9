#include "sidecar/support/time_limited_run.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "log_capture.hpp"
#include "support/temp_files.hpp"

namespace vx::sidecar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

host::ChildSpec piped(const std::filesystem::path& script) {
  return host::ChildSpec{.program = script,
                         .stdout_mode = host::ChildOutput::Pipe,
                         .stderr_mode = host::ChildOutput::Pipe,
                         .die_with_parent = true};
}

TEST(TimeLimitedRun, FinishedRunKeepsItsOutputAndExitCode) {
  testing::TempDir temp;
  testing::LogCapture logs;
  auto script = testing::write_script(temp / "probe", "echo out; echo err >&2; exit 3");
  auto run = run_with_time_limit(piped(script), 60s, "the probe");
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->status.code, 3);
  EXPECT_EQ(run->stdout_bytes, "out\n");
  EXPECT_EQ(run->stderr_bytes, "err\n");
  EXPECT_TRUE(logs.messages().empty());
}

TEST(TimeLimitedRun, ChildStillRunningAtTheLimitIsKilledAndNamedInTheLog) {
  testing::TempDir temp;
  // What it wrote before it hung is kept; "exec" keeps the sleep the child itself.
  auto script = testing::write_script(temp / "hang", "echo importing >&2; exec sleep 600");
  struct Case {
    const char* name;
    host::ChildSpec spec;
  };
  const Case cases[] = {
      {"output piped", piped(script)},
      {"output discarded", host::ChildSpec{.program = script, .die_with_parent = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture logs;
    auto started = Clock::now();
    auto run = run_with_time_limit(c.spec, 300ms, "The hanging check");
    auto took = Clock::now() - started;
    ASSERT_TRUE(run.ok()) << run.error().message;
    EXPECT_TRUE(run->timed_out);
    EXPECT_FALSE(run->status.success());
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 10s);
    if (c.spec.stderr_mode == host::ChildOutput::Pipe) {
      EXPECT_EQ(run->stderr_bytes, "importing\n");
    }
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].level, log::Level::Warn);
    EXPECT_EQ(logs.messages()[0], "The hanging check did not finish within 300 ms and was stopped");
  }
}

// The child exits at once, but what it left behind holds its output open, so it is reaped only after
// the limit, once the kill has ended the rest of its group. It finished in time: its exit code stands.
TEST(TimeLimitedRun, ChildThatEndedBeforeTheLimitCountsThoughReapedAfterIt) {
  testing::TempDir temp;
  testing::LogCapture logs;
  auto script = testing::write_script(temp / "quick", "sleep 600 & exit 0");
  auto started = Clock::now();
  auto run = run_with_time_limit(piped(script), 1s, "the quick check");
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_GE(Clock::now() - started, 1s);
  EXPECT_FALSE(run->timed_out);
  EXPECT_TRUE(run->status.success());
  EXPECT_TRUE(logs.messages().empty());
}

TEST(TimeLimitedRun, ProgramThatCannotStartIsAnError) {
  testing::TempDir temp;
  EXPECT_FALSE(run_with_time_limit(host::ChildSpec{.program = temp / "missing"}, 1s, "missing").ok());
}

}  // namespace
}  // namespace vx::sidecar
