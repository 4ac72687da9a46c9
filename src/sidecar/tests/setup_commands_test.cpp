/*
 * Runs setup steps and yes-or-no checks against small shell scripts that stand in for the real
 * programs. A step's error output takes two paths: lines become progress events on the fake app
 * handle and "[setup:" lines in the log, and the last of them make up the error when the step
 * fails. StepProgress, which decides the percent for a line, is also tested alone. The run_quiet
 * tests separate a program that answered no from one that gave no answer.
 */
#include "sidecar/provisioning/setup_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "log_capture.hpp"
#include "sidecar/support/step_progress.hpp"
#include "support/fake_app_handle.hpp"
#include "support/process_stat_linux.hpp"
#include "support/temp_files.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeAppHandle;
using testing::LogCapture;
using testing::TempDir;

constexpr std::chrono::milliseconds kLimit = 60s;

struct Sent {
  int percent;
  std::string message;
  bool operator==(const Sent&) const = default;
};

// Checks name and state of the events on the way, so a test that compares the result has also
// checked that no event was of another kind.
std::vector<Sent> progress_of(const FakeAppHandle& app) {
  std::vector<Sent> sent;
  for (const auto& [name, payload] : app.events()) {
    EXPECT_EQ(name, "setup-progress");
    EXPECT_EQ(payload["state"], "running");
    sent.push_back({payload["percent"].get<int>(), payload["message"].get<std::string>()});
  }
  return sent;
}

// Keeps just the step's own lines, so other log messages do not upset the exact comparisons.
std::vector<std::string> step_lines(const LogCapture& logs) {
  std::vector<std::string> lines;
  for (const auto& message : logs.messages()) {
    if (message.starts_with("[setup:")) lines.push_back(message);
  }
  return lines;
}

class SetupStepTest : public ::testing::Test {
 protected:
  // Runs a fake pip: a shell script with the given body.
  Result<void> run(std::string_view body, std::uint8_t start, std::uint8_t end, EnvPairs env = {}) {
    fs::path pip = testing::write_script(temp_ / "pip", body);
    return run_setup_step(
        app_,
        SetupStep{
            "venv", pip, {"install", "rapidocr"}, std::move(env), start, end, "Installing RapidOCR dependencies..."});
  }

  TempDir temp_;
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  LogCapture logs_;
};

TEST_F(SetupStepTest, EachNonEmptyErrorLineLogsAndAdvancesOnePercent) {
  // The "\r" is trimmed and the blank second line neither logs nor moves the bar, so 10 goes to 11
  // and 12 for two lines. Success then jumps to the end, 20, with the step's own message again.
  ASSERT_TRUE(run(R"(printf 'a\r\n   \nb\n' >&2; echo "stdout is not read"; exit 0)", 10, 20).ok());
  EXPECT_EQ(progress_of(*app_), (std::vector<Sent>{{10, "Installing RapidOCR dependencies..."},
                                                   {11, "a"},
                                                   {12, "b"},
                                                   {20, "Installing RapidOCR dependencies..."}}));
  EXPECT_EQ(step_lines(logs_), (std::vector<std::string>{"[setup:venv] a", "[setup:venv] b"}));
}

TEST_F(SetupStepTest, ProgressStopsTwoBelowTheEnd) {
  // From 23 to 28 the ceiling is 28 - 2 = 26: three lines move the bar to 24, 25 and 26, and the
  // other five are logged without an event.
  ASSERT_TRUE(run(R"(for i in 1 2 3 4 5 6 7 8; do echo "line $i" >&2; done)", 23, 28).ok());
  auto sent = progress_of(*app_);
  ASSERT_EQ(sent.size(), 5u);  // start, 24, 25, 26, end
  EXPECT_EQ(sent[3], (Sent{26, "line 3"}));
  EXPECT_EQ(sent[4].percent, 28);
  EXPECT_EQ(step_lines(logs_).size(), 8u);

  // A new handle, so the first run's events are not counted. With 50 to 52 the ceiling equals the
  // start, which leaves the start and end events alone.
  app_ = std::make_shared<FakeAppHandle>();
  ASSERT_TRUE(run("echo one >&2; echo two >&2", 50, 52).ok());
  EXPECT_EQ(progress_of(*app_).size(), 2u);
}

TEST_F(SetupStepTest, FailureCarriesTheLastTwelveLines) {
  auto result = run(R"(i=1; while [ $i -le 20 ]; do echo "  error line $i" >&2; i=$((i+1)); done; exit 2)", 23, 52);
  ASSERT_FALSE(result.ok());
  std::string expected = (temp_ / "pip").string() + " failed: ";
  // Of twenty lines the error keeps 9 to 20, trimmed of their leading blanks and joined by line
  // breaks with none at the end.
  for (int i = 9; i <= 20; ++i) expected += "error line " + std::to_string(i) + (i < 20 ? "\n" : "");
  EXPECT_EQ(result.error().message, expected);
  EXPECT_EQ(progress_of(*app_).back().message, "error line 20");  // no final progress on failure
}

TEST_F(SetupStepTest, SilentFailureEndsWithFailedColon) {
  auto result = run("exit 1", 23, 52);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, (temp_ / "pip").string() + " failed: ");
}

TEST_F(SetupStepTest, BytesThatAreNotUtf8AreReplacedAndReadingGoesOn) {
  // Octal 377 is the byte FF, which cannot occur in UTF-8; it turns into one U+FFFD and the line
  // after it is still read.
  ASSERT_TRUE(run(R"(printf 'bad \377 byte\n' >&2; echo after >&2; exit 0)", 0, 10).ok());
  EXPECT_EQ(step_lines(logs_), (std::vector<std::string>{"[setup:venv] bad \uFFFD byte", "[setup:venv] after"}));
}

TEST_F(SetupStepTest, EnvironmentPairsReplaceInheritedValuesAndStdinIsEmpty) {
  ::setenv("VX_STEP_TEST", "inherited", 1);
  // `read` meets the end of input at once and leaves `line` empty; a step that inherited the
  // test's own input could block here instead.
  auto result = run(R"(read line; echo "stdin=[$line] $PIP_DISABLE_PIP_VERSION_CHECK $VX_STEP_TEST" >&2)", 0, 10,
                    {{"PIP_DISABLE_PIP_VERSION_CHECK", "1"}, {"VX_STEP_TEST", "replaced"}});
  ::unsetenv("VX_STEP_TEST");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(step_lines(logs_), (std::vector<std::string>{"[setup:venv] stdin=[] 1 replaced"}));
}

// A failed step leaves nothing running: what the installer started goes with it.
TEST_F(SetupStepTest, AFailedStepEndsWhatItStarted) {
  // The script writes the background program's process id here. That program's output goes to
  // /dev/null, so it does not hold the step's error pipe open after the shell has exited.
  fs::path grandchild = temp_ / "grandchild";
  auto result =
      run("sleep 300 >/dev/null 2>&1 & echo $! > '" + grandchild.string() + "'; echo broken >&2; exit 1", 0, 10);
  ASSERT_FALSE(result);
  std::ifstream in(grandchild);
  int pid = 0;
  ASSERT_TRUE(in >> pid);
  bool gone = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
       !gone && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    gone = vx::testing::process_gone(pid);
  }
  EXPECT_TRUE(gone);
}

TEST_F(SetupStepTest, ProgramThatCannotStart) {
  // The start event goes out before the program is launched, so a failed launch still leaves that
  // one event and no closing one.
  auto result = run_setup_step(app_, SetupStep{"venv", temp_ / "missing-python", {}, {}, 5, 9, "Installing..."});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "Failed to run " + (temp_ / "missing-python").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(progress_of(*app_), (std::vector<Sent>{{5, "Installing..."}}));
}

TEST(StepProgress, CeilingAtTheLowEnd) {
  // The end is an 8-bit value: for 0 and 1 the ceiling of end minus two has to mean "no room", not
  // wrap round to 254 or 255. The line itself is still returned, just without a percent.
  for (std::uint8_t end : {0, 1, 2}) {
    StepProgress progress(0, end);
    auto line = progress.take_line("x");
    ASSERT_TRUE(line.has_value());
    EXPECT_FALSE(line->percent.has_value()) << int(end);
  }
  // An end of 3 gives a ceiling of 1: the first line reaches it and the second has nowhere to go.
  StepProgress progress(0, 3);
  EXPECT_EQ(progress.take_line("x")->percent, 1);
  EXPECT_FALSE(progress.take_line("y")->percent.has_value());
  EXPECT_FALSE(progress.take_line(" \t\r").has_value());
}

TEST(RunQuiet, AnswersFromTheProgramAreTrueOrFalse) {
  TempDir temp;
  struct Case {
    const char* name;
    std::string body;
    bool answer;
  };
  const Case cases[] = {
      {"exit 0", "exit 0", true},
      {"exit 1 after output", "echo out; echo err >&2; exit 1", false},
      // Megabytes on both streams at once: neither pipe may stall the other.
      {"chatty", "head -c 4000000 /dev/zero & head -c 4000000 /dev/zero >&2; wait", true},
      {"crash", "kill -SEGV $$", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = run_quiet(testing::write_script(temp / "check", c.body), {}, kLimit, "check");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(*answer, c.answer);
  }
  // With `sh -c` the argument after the command text becomes $0, so the test succeeds only if "a
  // b" arrives as one argument.
  auto one_argument = run_quiet("/bin/sh", {"-c", "test \"$0\" = 'a b'", "a b"}, kLimit, "sh");  // blank kept
  EXPECT_TRUE(one_argument.ok() && *one_argument);
}

// A program that gives no answer is an error that names it, never a "no".
TEST(RunQuiet, NoAnswerIsAnError) {
  TempDir temp;
  LogCapture logs;
  struct Case {
    const char* name;
    std::filesystem::path program;
    std::chrono::milliseconds limit;
    std::string error;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"cannot start", temp / "missing", kLimit, "the check could not start: No such file or directory (os error 2)",
       ErrorKind::NotFound},
      {"hangs", testing::write_script(temp / "hang", "exec sleep 600"), 300ms, "the check did not finish within 300 ms",
       ErrorKind::Timeout},
      {"killed from outside", testing::write_script(temp / "killed", "kill -KILL $$"), kLimit,
       "the check was ended by signal 9", ErrorKind::Other},
  };
  // A SIGKILL counts as an end from outside and is an error, unlike the SIGSEGV of the "crash"
  // case above, which is a plain no. The hanging script uses `exec`, so the process that has to be
  // ended at the limit is the sleep itself and not a shell waiting for it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = run_quiet(c.program, {}, c.limit, "the check");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, c.error);
    EXPECT_EQ(answer.error().kind, c.kind);
  }
}

}  // namespace
}  // namespace vx::sidecar
