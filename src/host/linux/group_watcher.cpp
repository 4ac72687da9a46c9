#include "host/linux/group_watcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/linux/errno_error.hpp"

namespace vx::host {
namespace {

// The program's lifeline: a pipe that nobody writes to, whose write end only this process holds
// (close-on-exec, so no child keeps it). The kernel closes it when the process ends, and every
// watcher then reads the end of the pipe at once. Both ends stay open for the life of the process.
struct Lifeline {
  int read_end = -1;
  int write_end = -1;
  int error = 0;
};

const Lifeline& lifeline() {
  static const Lifeline line = [] {
    Lifeline made;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) {
      made.error = errno;
    } else {
      made.read_end = fds[0];
      made.write_end = fds[1];
    }
    return made;
  }();
  return line;
}

// Signals from the terminal or a stray kill do not end the watcher early; only SIGKILL does, and
// the watcher's own kill takes the whole group, itself last of all.
constexpr const char* kWatcherScript = "trap '' HUP INT QUIT TERM; read -r _; kill -s KILL 0";

}  // namespace

Result<WatchedGroup> start_watched_group() {
  const Lifeline& line = lifeline();
  if (line.error != 0) return errno_error(line.error).with_context("cannot make the program's lifeline");

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  int rc = posix_spawn_file_actions_adddup2(&actions, line.read_end, STDIN_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t empty;
  sigemptyset(&empty);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &empty);
  // A group of its own, whose id is the watcher's pid.
  if (rc == 0) rc = posix_spawnattr_setpgroup(&attributes, 0);
  if (rc == 0) rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

  char sh[] = "sh", dash_c[] = "-c";
  std::string script = kWatcherScript;
  char* argv[] = {sh, dash_c, script.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return errno_error(rc).with_context("cannot start the watcher of a child process");
  return WatchedGroup{pid};
}

void end_watched_group(WatchedGroup group) {
  if (group.id <= 0) return;
  ::kill(-group.id, SIGKILL);
  int ignored = 0;
  while (::waitpid(group.id, &ignored, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace vx::host
