#include "host/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/log.hpp"
#include "host/linux/group_watcher.hpp"
#include "support/process_stat_linux.hpp"
#include "support/temp_files.hpp"

namespace vx::host {
namespace {

ChildSpec shell(std::string script) { return ChildSpec{.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

TEST(ChildProcess, CaptureKeepsBothStreamsApart) {
  auto run = run_and_capture(shell("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->stdout_bytes, "out");
  EXPECT_EQ(run->stderr_bytes, "err");
  EXPECT_EQ(run->status.code, 3);
  EXPECT_FALSE(run->status.success());
}

TEST(ChildProcess, ChildInheritsNoStrayDescriptors) {
  // Opened without close-on-exec, as a careless library might.
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  auto run = run_and_capture(shell("test -e /proc/$$/fd/" + std::to_string(fd) + " && echo leaked; exit 0"));
  ::close(fd);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->stdout_bytes, "");
}

TEST(ChildProcess, WorkingDirectoryIsApplied) {
  auto spec = shell("pwd");
  spec.working_dir = "/tmp";
  auto run = run_and_capture(spec);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->stdout_bytes, "/tmp\n");
}

TEST(ChildProcess, KillEndsTheChildAndWaitReportsTheSignal) {
  auto child = spawn_child(shell("exec sleep 30"));
  ASSERT_TRUE(child.ok());
  ASSERT_TRUE((*child)->kill().ok());
  auto status = (*child)->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_FALSE(status->code.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_TRUE((*child)->kill().ok());  // already ended: not an error
}

TEST(ChildProcess, DroppedChildIsReapedWhenItEnds) {
  auto child = spawn_child(shell("exec sleep 0.2"));
  ASSERT_TRUE(child.ok());
  int pid = (*child)->id();
  child->reset();
  // Once reaped, the pid no longer names a process (not even a zombie).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(ChildProcess, UnknownProgramIsAnError) {
  auto child = spawn_child(ChildSpec{.program = "vx-no-such-program-anywhere"});
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error().message, "No such file or directory (os error 2)");
}

TEST(ChildProcess, AChildBoundToTheProgramOutlivesTheThreadThatStartedIt) {
  // A bound child depends on the program, not on the thread that started it (as Linux's
  // parent-death signal would: it follows the forking thread).
  std::unique_ptr<ChildProcess> child;
  std::thread([&] {
    auto spec = shell("printf ready; exec sleep 30");
    spec.die_with_parent = true;
    spec.stdout_mode = ChildOutput::Pipe;
    spec.working_dir = "/tmp";
    auto started = spawn_child(spec);
    ASSERT_TRUE(started.ok()) << started.error().message;
    child = std::move(*started);
  }).join();
  ASSERT_NE(child, nullptr);
  auto out = child->take_stdout();
  char buffer[8] = {};
  ASSERT_TRUE(out->read(buffer, 5).ok());
  EXPECT_EQ(std::string(buffer), "ready");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(child->try_wait().has_value());
  ASSERT_TRUE(child->kill().ok());
  EXPECT_EQ(child->wait()->signal, SIGKILL);
  EXPECT_EQ(child->try_wait()->signal, SIGKILL);

  ChildSpec missing{.program = "vx-no-such-program-anywhere", .die_with_parent = true};
  auto failed = spawn_child(missing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "No such file or directory (os error 2)");
}

// The processes of a group, from /proc; zombies, already dead, do not count.
std::vector<int> members_of(int group) {
  std::vector<int> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    int pid = std::stoi(name);
    auto stat = vx::testing::process_stat(pid);
    if (stat && stat->group == group && stat->state != 'Z') members.push_back(pid);
  }
  return members;
}

// Whether the group is empty within 2 s.
bool group_ends(int group) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!members_of(group).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Waits for the file a child writes its process group into.
int group_in(const std::filesystem::path& file) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(file);
  int group = 0;
  in >> group;
  return group;
}

// A child that starts a grandchild (out of the child's pipes), writes its process group into
// `file` and then ends with `tail`.
ChildSpec starter(const std::filesystem::path& file, const std::string& tail, bool bound) {
  auto spec =
      shell("sleep 300 >/dev/null 2>&1 & cut -d' ' -f5 /proc/$$/stat > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; " + tail);
  spec.args.insert(spec.args.end(), {"sh", file.string()});
  spec.die_with_parent = bound;
  return spec;
}

// A server-like child stopped by its owner takes what it started with it, bound or not.
TEST(ProcessGroups, StoppingAChildEndsItsWholeGroup) {
  for (bool bound : {false, true}) {
    vx::testing::TempDir dir;
    auto child = spawn_child(starter(dir / "group", "wait", bound));
    ASSERT_TRUE(child.ok()) << child.error().message;
    int group = group_in(dir / "group");
    ASSERT_GT(group, 0);
    EXPECT_EQ(group == (*child)->id(), !bound);
    EXPECT_GE(members_of(group).size(), bound ? 3u : 2u);  // (the watcher,) the child, the grandchild
    ASSERT_TRUE((*child)->kill().ok());
    EXPECT_EQ((*child)->wait()->signal, SIGKILL);
    EXPECT_TRUE(group_ends(group)) << "bound " << bound;
  }
}

// A setup step that ends, failed or not, leaves nothing running, and its watcher is reaped.
TEST(ProcessGroups, ABoundChildThatEndsTakesWhatItLeftRunning) {
  for (int code : {3, 0}) {
    vx::testing::TempDir dir;
    auto child = spawn_child(starter(dir / "group", "exit " + std::to_string(code), true));
    ASSERT_TRUE(child.ok()) << child.error().message;
    EXPECT_EQ((*child)->wait()->code, code);
    int group = group_in(dir / "group");
    ASSERT_GT(group, 0);
    EXPECT_TRUE(group_ends(group)) << "exit " << code;
    EXPECT_NE(::kill(group, 0), 0) << "the watcher, whose pid is the group's id, is reaped";
  }
}

// The program plays by a helper that starts a bound child with a grandchild, then exits or is
// killed outright: the watcher ends the group either way.
TEST(ProcessGroups, BoundChildrenGoWithTheProgramHoweverItEnds) {
  for (std::string how : {"exit", "stay"}) {
    vx::testing::TempDir dir;
    auto holder = spawn_child(ChildSpec{
        .program = VX_GROUP_HOLDER, .args = {(dir / "group").string(), how}, .stdout_mode = ChildOutput::Pipe});
    ASSERT_TRUE(holder.ok()) << holder.error().message;
    char ready[6] = {};
    ASSERT_TRUE((*holder)->take_stdout()->read(ready, 5).ok());
    ASSERT_EQ(std::string(ready), "ready");
    int group = group_in(dir / "group");
    ASSERT_GT(group, 0);
    if (how == "stay") {
      EXPECT_GE(members_of(group).size(), 3u);
      ASSERT_EQ(::kill((*holder)->id(), SIGKILL), 0);  // the program alone, as a crash would
    }
    auto status = (*holder)->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(how == "exit" ? status->code.value_or(-1) : status->signal, how == "exit" ? 0 : SIGKILL);
    EXPECT_TRUE(group_ends(group)) << how;
  }
}

// The warnings logged while it lives.
class WarningLog {
 public:
  WarningLog() {
    previous_ = log::set_sink([this](const log::Record& record) {
      std::lock_guard lock(mutex_);
      if (record.level == log::Level::Warn) warnings_.push_back(record.message);
    });
  }
  ~WarningLog() { log::set_sink(previous_); }
  std::vector<std::string> warnings() {
    std::lock_guard lock(mutex_);
    return warnings_;
  }

 private:
  log::Sink previous_;
  std::mutex mutex_;
  std::vector<std::string> warnings_;
};

// A watcher that someone else kills leaves no group behind it: the program sees it end at once,
// says so in the log and ends that group, and only that one.
TEST(ProcessGroups, AGroupWhoseWatcherIsKilledIsEndedAtOnce) {
  WarningLog logged;
  vx::testing::TempDir dir;
  auto child = spawn_child(starter(dir / "group", "wait", true));
  auto other = spawn_child(starter(dir / "other", "wait", true));
  ASSERT_TRUE(child.ok() && other.ok());
  int group = group_in(dir / "group");
  int other_group = group_in(dir / "other");
  ASSERT_GT(group, 0);
  ASSERT_GT(other_group, 0);

  ASSERT_EQ(::kill(group, SIGKILL), 0);  // the watcher, whose pid is the group's id
  if (!group_ends(group)) {
    static_cast<void>((*child)->kill());
    FAIL() << "the group outlives its watcher";
  }
  EXPECT_EQ((*child)->wait()->signal, SIGKILL);
  EXPECT_NE(::kill(group, 0), 0) << "the watcher is reaped";
  EXPECT_GE(members_of(other_group).size(), 3u);
  EXPECT_FALSE((*other)->try_wait().has_value());
  EXPECT_EQ(logged.warnings(),
            std::vector<std::string>{"The watcher of /bin/sh (process group " + std::to_string(group) +
                                     ") has ended while the program runs: the group is ended with it"});

  ASSERT_TRUE((*other)->kill().ok());
  EXPECT_TRUE(group_ends(other_group));
}

// A watcher that cannot start, or ends before it runs, gives no group, and leaves nothing behind.
TEST(ProcessGroups, AWatcherThatCannotStartGivesNoGroup) {
  vx::testing::TempDir dir;
  // A "shell" that ends at once, after noting its pid.
  const auto quitter = dir / "quitter";
  std::ofstream(quitter) << "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\nexit 1\n";
  std::filesystem::permissions(quitter, std::filesystem::perms::owner_all);
  struct Case {
    std::filesystem::path shell;
    std::string error;
  };
  const Case cases[] = {
      {dir / "missing", "cannot start the watcher of a child process: No such file or directory (os error 2)"},
      {quitter, "cannot start the watcher of a child process: it ended before it was ready"},
  };
  for (const Case& c : cases) {
    auto group = WatchedGroup::start("server", c.shell.c_str());
    ASSERT_FALSE(group.ok()) << c.shell;
    EXPECT_EQ(group.error().message, c.error);
  }
  int watcher = group_in(dir / "pid");
  ASSERT_GT(watcher, 0);
  EXPECT_TRUE(group_ends(watcher));
  EXPECT_FALSE(vx::testing::process_stat(watcher).has_value()) << "the watcher is reaped";
}

}  // namespace
}  // namespace vx::host
