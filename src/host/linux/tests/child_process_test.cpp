#include "host/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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
  // Linux's parent-death signal follows the forking thread: a child forked by this short-lived
  // thread itself would be killed as soon as the thread ends.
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

}  // namespace
}  // namespace vx::host
