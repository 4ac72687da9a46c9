#include "host/linux/group_watcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/log.hpp"
#include "host/linux/errno_error.hpp"

namespace vx::host {
namespace {

constexpr const char* kLogTarget = "vellumorix::host";
constexpr const char* kCannotStart = "cannot start the watcher of a child process";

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
// the watcher's own kill takes the whole group, itself last of all. The line it writes once the
// trap is set says that it runs.
constexpr const char* kWatcherScript = "trap '' HUP INT QUIT TERM; echo; read -r _; kill -s KILL 0";

// Reads one byte from `fd`, blocking: 1, or 0 at the end of the pipe, or -1 with errno set.
ssize_t read_one(int fd) {
  char byte = 0;
  for (;;) {
    ssize_t n = ::read(fd, &byte, 1);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

bool WatchedGroup::admit(const std::function<void()>& join) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  join();
  return true;
}

bool WatchedGroup::kill_members() {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  killed_ = true;
  ::kill(-id_, SIGKILL);
  return true;
}

void WatchedGroup::end() {
  std::lock_guard lock(mutex_);
  end_locked();
}

void WatchedGroup::end_locked() {
  if (ended_) return;
  ended_ = true;
  ::kill(-id_, SIGKILL);
  int ignored = 0;
  while (::waitpid(id_, &ignored, 0) < 0 && errno == EINTR) {
  }
}

void WatchedGroup::watcher_ended() {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  if (!killed_) {
    log::warn(kLogTarget, "The watcher of " + owner_ + " (process group " + std::to_string(id_) +
                              ") has ended while the program runs: the group is ended with it");
  }
  end_locked();
}

// The thread that waits for the end of every watcher's pipe, in one poll. A pipe is closed only
// here, after its end, so the descriptors polled stay those of their watchers.
class WatchedGroup::Guard {
 public:
  // Never destroyed: its thread runs until the process ends.
  static Guard& instance() {
    static auto* guard = new Guard();
    return *guard;
  }

  // Takes `pipe`, the read end of the group's watcher's pipe, and watches it from now on.
  Result<void> watch(int pipe, std::shared_ptr<WatchedGroup> group) {
    std::lock_guard lock(mutex_);
    if (!running_) {
      if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) < 0) return errno_error(errno);
      try {
        std::thread([this] { run(); }).detach();
      } catch (const std::system_error& e) {
        ::close(wake_[0]);
        ::close(wake_[1]);
        return errno_error(e.code().value());
      }
      running_ = true;
    }
    watched_.push_back({pipe, std::move(group)});
    // A full wake pipe already has the thread on its way.
    char byte = 0;
    static_cast<void>(::write(wake_[1], &byte, 1));
    return {};
  }

 private:
  struct Watched {
    int pipe;
    std::shared_ptr<WatchedGroup> group;
  };

  [[noreturn]] void run() {
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign(1, pollfd{wake_[0], POLLIN, 0});
      {
        std::lock_guard lock(mutex_);
        for (const auto& watched : watched_) fds.push_back(pollfd{watched.pipe, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR; nothing else can fail here
      if (fds[0].revents != 0) {
        char drained[64];
        while (::read(wake_[0], drained, sizeof drained) > 0) {
        }
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents != 0 && read_one(fds[i].fd) <= 0) ended(fds[i].fd);
      }
    }
  }

  void ended(int pipe) {
    std::shared_ptr<WatchedGroup> group;
    {
      std::lock_guard lock(mutex_);
      auto found = std::ranges::find(watched_, pipe, &Watched::pipe);
      group = std::move(found->group);
      watched_.erase(found);
    }
    ::close(pipe);
    group->watcher_ended();
  }

  std::mutex mutex_;
  std::vector<Watched> watched_;
  int wake_[2] = {-1, -1};
  bool running_ = false;
};

Result<std::shared_ptr<WatchedGroup>> WatchedGroup::start(const std::string& owner, const char* shell) {
  const Lifeline& line = lifeline();
  if (line.error != 0) return errno_error(line.error).with_context("cannot make the program's lifeline");
  // The watcher's standard output: it alone holds the write end, so its end is the watcher's.
  int said[2];
  if (::pipe2(said, O_CLOEXEC) < 0) return errno_error(errno).with_context(kCannotStart);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  int rc = posix_spawn_file_actions_adddup2(&actions, line.read_end, STDIN_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, said[1], STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t empty;
  sigemptyset(&empty);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &empty);
  // A group of its own, whose id is the watcher's pid.
  if (rc == 0) rc = posix_spawnattr_setpgroup(&attributes, 0);
  if (rc == 0) rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

  std::string program = shell;
  char dash_c[] = "-c";
  std::string script = kWatcherScript;
  char* argv[] = {program.data(), dash_c, script.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawn(&pid, shell, &actions, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(said[1]);
  if (rc != 0) {
    ::close(said[0]);
    return errno_error(rc).with_context(kCannotStart);
  }

  auto group = std::make_shared<WatchedGroup>(pid, owner);
  ssize_t ready = read_one(said[0]);
  if (ready <= 0) {
    int error = errno;
    ::close(said[0]);
    group->end();
    if (ready < 0) return errno_error(error).with_context(kCannotStart);
    return fail(std::string(kCannotStart) + ": it ended before it was ready");
  }
  if (auto watched = Guard::instance().watch(said[0], group); !watched) {
    ::close(said[0]);
    group->end();
    return watched.error().with_context(std::string(kCannotStart) + ": cannot wait for its end");
  }
  return group;
}

}  // namespace vx::host
