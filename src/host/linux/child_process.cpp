#include "host/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "host/linux/errno_error.hpp"
#include "host/linux/group_watcher.hpp"

extern char** environ;

namespace vx::host {
namespace {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class PipeReader final : public OutputPipe {
 public:
  explicit PipeReader(UniqueFd fd) : fd_(std::move(fd)) {}

  int fd() const { return fd_.get(); }

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return errno_error(errno);
    }
  }

 private:
  UniqueFd fd_;
};

ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// A started child in a process group of its own: the child's own group (its id is the child's pid),
// or for a child bound to the program a watched group that it shares with its watcher. Either way
// the group's id stays taken until the process whose pid it is has been reaped, so the group is
// signalled only before that: its own group until this object reaps the child, a watched one until
// the group has been ended (by this object, or at once when its watcher has ended).
class LinuxChild final : public ChildProcess {
 public:
  LinuxChild(pid_t pid, std::shared_ptr<WatchedGroup> watched, UniqueFd out, UniqueFd err)
      : pid_(pid), watched_(std::move(watched)), stdout_(std::move(out)), stderr_(std::move(err)) {}

  ~LinuxChild() override {
    std::lock_guard lock(mutex_);
    if (status_) return;
    if (reap(WNOHANG)) return;
    // Still running: a child that is dropped (a server that outlives its handle) is reaped by a
    // thread of its own once it ends, and what it leaves in a watched group goes with it.
    std::thread([pid = pid_, watched = watched_] {
      int ignored = 0;
      while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
      if (watched) watched->end();
    }).detach();
  }

  int id() const override { return pid_; }

  std::unique_ptr<OutputPipe> take_stdout() override { return take(stdout_); }
  std::unique_ptr<OutputPipe> take_stderr() override { return take(stderr_); }

  Result<ExitStatus> wait() override {
    {
      std::lock_guard lock(mutex_);
      if (status_) return *status_;
    }
    // Wait without reaping, outside the lock, so kill() stays possible meanwhile; the pid cannot
    // be reused until the reaping waitpid below, which runs under the lock.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
      if (errno != EINTR) {
        std::lock_guard lock(mutex_);
        if (status_) return *status_;
        return errno_error(errno);
      }
    }
    std::lock_guard lock(mutex_);
    if (status_) return *status_;
    if (!reap(0)) return errno_error(errno);
    return *status_;
  }

  std::optional<ExitStatus> try_wait() override {
    std::lock_guard lock(mutex_);
    if (status_) return status_;
    reap(WNOHANG);
    return status_;
  }

  // Ends the child's whole group: whatever it started in it goes too. A watched group that has
  // already been ended leaves only the child itself to kill.
  Result<void> kill() override {
    std::lock_guard lock(mutex_);
    if (status_) return {};
    if (watched_ && watched_->kill_members()) return {};
    pid_t target = watched_ ? pid_ : -pid_;
    if (::kill(target, SIGKILL) < 0 && errno != ESRCH) return errno_error(errno);
    return {};
  }

 private:
  // Reaps the child if it has ended (`options` WNOHANG) or once it ends (0), then ends what it
  // left in a watched group. Called under the lock; false when the child was not reaped.
  bool reap(int options) {
    int raw = 0;
    pid_t done;
    do {
      done = ::waitpid(pid_, &raw, options);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) return false;
    status_ = decode_status(raw);
    if (watched_) std::exchange(watched_, nullptr)->end();
    return true;
  }

  std::unique_ptr<OutputPipe> take(UniqueFd& fd) {
    std::lock_guard lock(mutex_);
    if (fd.get() < 0) return nullptr;
    return std::make_unique<PipeReader>(std::move(fd));
  }

  pid_t pid_;
  std::mutex mutex_;
  std::optional<ExitStatus> status_;
  std::shared_ptr<WatchedGroup> watched_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

// The inherited environment with the child's own pairs applied in order.
std::vector<std::string> child_environment(const ChildSpec& spec) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  for (const auto& [name, value] : spec.env) {
    std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
    entries.push_back(prefix + value);
  }
  return entries;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The argument and environment arrays a new program takes, with the texts they point into (moving
// the vectors keeps the texts where they are).
struct ExecStrings {
  std::vector<std::string> argv_texts, env_texts;
  std::vector<char*> argv, envp;
};

ExecStrings exec_strings(const ChildSpec& spec) {
  ExecStrings strings;
  strings.argv_texts.push_back(spec.program.string());
  strings.argv_texts.insert(strings.argv_texts.end(), spec.args.begin(), spec.args.end());
  strings.env_texts = child_environment(spec);
  strings.argv = c_strings(strings.argv_texts);
  strings.envp = c_strings(strings.env_texts);
  return strings;
}

// Sets up one output stream of the child; fills `parent_end` when it is piped.
int plan_output(posix_spawn_file_actions_t& actions, ChildOutput mode, int target, UniqueFd& parent_end,
                UniqueFd& child_end) {
  switch (mode) {
    case ChildOutput::Inherit: return 0;
    case ChildOutput::Null: return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    case ChildOutput::Pipe: {
      // Close-on-exec on both ends, so that no other child started meanwhile inherits them; the
      // dup2 below gives the child its own inheritable copy.
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) < 0) return errno;
      parent_end = UniqueFd(fds[0]);
      child_end = UniqueFd(fds[1]);
      return posix_spawn_file_actions_adddup2(&actions, fds[1], target);
    }
  }
  return 0;
}

struct SpawnPlan {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnPlan() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnPlan() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> spawn_child(const ChildSpec& spec) {
  SpawnPlan plan;
  UniqueFd out_read, out_write, err_read, err_write;
  int rc = posix_spawn_file_actions_addopen(&plan.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = plan_output(plan.actions, spec.stdout_mode, STDOUT_FILENO, out_read, out_write);
  if (rc == 0) rc = plan_output(plan.actions, spec.stderr_mode, STDERR_FILENO, err_read, err_write);
  // Descriptors this process opened without close-on-exec (sockets, files) stay out of the child.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&plan.actions, STDERR_FILENO + 1);
  if (rc == 0 && !spec.working_dir.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(&plan.actions, spec.working_dir.c_str());
  }
  if (rc != 0) return errno_error(rc);

  // The watched group, its watcher running, exists before the child does, so nothing the child
  // starts escapes it; without a watcher the child is not started.
  std::shared_ptr<WatchedGroup> watched;
  if (spec.die_with_parent) {
    auto group = WatchedGroup::start(spec.program.string());
    if (!group) return group.error();
    watched = std::move(*group);
  }

  // The child starts with no blocked signals and the default SIGPIPE action, whatever this
  // process (or a library in it) chose for itself, in a process group of its own (or the watched
  // one), so that stopping it reaches everything it started.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&plan.attributes, &empty);
  posix_spawnattr_setsigdefault(&plan.attributes, &defaults);
  posix_spawnattr_setpgroup(&plan.attributes, watched ? watched->id() : 0);
  posix_spawnattr_setflags(&plan.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  ExecStrings strings = exec_strings(spec);

  pid_t pid = 0;
  auto start = [&] {
    rc = posix_spawnp(&pid, spec.program.c_str(), &plan.actions, &plan.attributes, strings.argv.data(),
                      strings.envp.data());
  };
  if (!watched) {
    start();
  } else if (!watched->admit(start)) {
    return fail("cannot start a child process: the watcher of its process group has ended");
  }
  if (rc != 0) {
    if (watched) watched->end();
    return errno_error(rc);
  }
  return std::unique_ptr<ChildProcess>(
      std::make_unique<LinuxChild>(pid, std::move(watched), std::move(out_read), std::move(err_read)));
}

Result<CapturedRun> run_and_capture(ChildSpec spec) {
  spec.stdout_mode = ChildOutput::Pipe;
  spec.stderr_mode = ChildOutput::Pipe;
  auto child = spawn_child(spec);
  if (!child) return child.error();
  auto& process = **child;

  // Both pipes are polled together, so the child never stalls on a full pipe that nobody reads.
  // Every pipe handed out here is a PipeReader.
  CapturedRun run;
  auto out = process.take_stdout();
  auto err = process.take_stderr();
  struct Stream {
    PipeReader* reader;
    std::string* sink;
    bool open = true;
  };
  Stream streams[2] = {{static_cast<PipeReader*>(out.get()), &run.stdout_bytes},
                       {static_cast<PipeReader*>(err.get()), &run.stderr_bytes}};
  char buffer[65536];
  while (streams[0].open || streams[1].open) {
    pollfd fds[2];
    nfds_t count = 0;
    Stream* polled[2];
    for (auto& stream : streams) {
      if (!stream.open) continue;
      fds[count] = pollfd{stream.reader->fd(), POLLIN, 0};
      polled[count++] = &stream;
    }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      auto n = polled[i]->reader->read(buffer, sizeof buffer);
      if (!n || *n == 0) {
        polled[i]->open = false;
      } else {
        polled[i]->sink->append(buffer, *n);
      }
    }
  }
  out.reset();
  err.reset();
  auto status = process.wait();
  if (!status) return status.error();
  run.status = *status;
  return run;
}

}  // namespace vx::host
