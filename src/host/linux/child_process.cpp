#include "host/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "host/linux/errno_error.hpp"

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

class LinuxChild final : public ChildProcess {
 public:
  LinuxChild(pid_t pid, UniqueFd out, UniqueFd err) : pid_(pid), stdout_(std::move(out)), stderr_(std::move(err)) {}

  ~LinuxChild() override {
    std::lock_guard lock(mutex_);
    if (status_) return;
    int raw = 0;
    pid_t done;
    do {
      done = ::waitpid(pid_, &raw, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != 0) return;
    // Still running: a child that is dropped (a server that outlives its handle) is reaped by a
    // thread of its own once it ends.
    std::thread([pid = pid_] {
      int ignored = 0;
      while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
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
    int raw = 0;
    pid_t done;
    do {
      done = ::waitpid(pid_, &raw, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) return errno_error(errno);
    status_ = decode_status(raw);
    return *status_;
  }

  std::optional<ExitStatus> try_wait() override {
    std::lock_guard lock(mutex_);
    if (status_) return status_;
    int raw = 0;
    pid_t done;
    do {
      done = ::waitpid(pid_, &raw, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) return std::nullopt;
    status_ = decode_status(raw);
    return status_;
  }

  Result<void> kill() override {
    std::lock_guard lock(mutex_);
    if (status_) return {};
    if (::kill(pid_, SIGKILL) < 0 && errno != ESRCH) return errno_error(errno);
    return {};
  }

 private:
  std::unique_ptr<OutputPipe> take(UniqueFd& fd) {
    std::lock_guard lock(mutex_);
    if (fd.get() < 0) return nullptr;
    return std::make_unique<PipeReader>(std::move(fd));
  }

  pid_t pid_;
  std::mutex mutex_;
  std::optional<ExitStatus> status_;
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

// Linux sends a child's parent-death signal when the thread that forked it ends, not when the
// process does. Children that must die with the program are therefore forked by this thread, which
// is started on first use and never ends before the process.
class LifelongSpawner {
 public:
  static Result<LifelongSpawner*> instance() {
    static LifelongSpawner* spawner = nullptr;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
      auto* candidate = new LifelongSpawner;
      try {
        std::thread([candidate] { candidate->serve(); }).detach();
        spawner = candidate;
      } catch (const std::system_error& e) {
        failure = e.what();
        delete candidate;
      }
    });
    if (spawner == nullptr) return fail("cannot start the process spawner thread: " + failure);
    return spawner;
  }

  // Runs `job` on the spawner thread and waits for it.
  void run(const std::function<void()>& job) {
    std::packaged_task<void()> task(job);
    auto done = task.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(task));
    }
    wake_.notify_one();
    done.get();
  }

 private:
  [[noreturn]] void serve() {
    for (;;) {
      std::packaged_task<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>> jobs_;
};

// The program as execve needs it: a path as given, or a bare name found in PATH.
std::string resolve_program(const std::filesystem::path& program) {
  std::string name = program.string();
  if (name.find('/') != std::string::npos) return name;
  const char* path = ::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

// The child's side of a fork: only async-signal-safe calls until execve. On failure it reports its
// errno through `report` and exits.
// Reports `code` to the parent through `report` and ends the forked child.
[[noreturn]] void give_up_in_child(int report, int code) {
  while (::write(report, &code, sizeof code) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

[[noreturn]] void exec_in_child(pid_t parent, const char* program, char* const* argv, char* const* envp,
                                const char* working_dir, const ChildSpec& spec, int out_fd, int err_fd, int report) {
  auto give_up = [report](int code) { give_up_in_child(report, code); };
  auto redirect = [&](ChildOutput mode, int pipe_fd, int target) {
    if (mode == ChildOutput::Inherit) return;
    int fd = mode == ChildOutput::Pipe ? pipe_fd : ::open("/dev/null", O_WRONLY);
    if (fd < 0 || ::dup2(fd, target) < 0) give_up(errno);
  };
  int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in < 0 || ::dup2(null_in, STDIN_FILENO) < 0) give_up(errno);
  redirect(spec.stdout_mode, out_fd, STDOUT_FILENO);
  redirect(spec.stderr_mode, err_fd, STDERR_FILENO);
  if (working_dir != nullptr && ::chdir(working_dir) < 0) give_up(errno);
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) < 0) give_up(errno);
  // The parent may have ended before the signal was armed.
  if (::getppid() != parent) ::_exit(127);
  // Everything above the standard streams closes at execve; the report pipe stays usable until then.
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) < 0) {
    for (int fd = STDERR_FILENO + 1; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execve(program, argv, envp);
  give_up_in_child(report, errno);
}

Result<std::unique_ptr<ChildProcess>> spawn_bound_child(const ChildSpec& spec) {
  auto spawner = LifelongSpawner::instance();
  if (!spawner) return spawner.error();

  std::string program = resolve_program(spec.program);
  ExecStrings strings = exec_strings(spec);
  std::string working_dir = spec.working_dir.string();

  UniqueFd out_read, out_write, err_read, err_write, report_read, report_write;
  auto make_pipe = [](UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) return errno;
    read_end = UniqueFd(fds[0]);
    write_end = UniqueFd(fds[1]);
    return 0;
  };
  int rc = make_pipe(report_read, report_write);
  if (rc == 0 && spec.stdout_mode == ChildOutput::Pipe) rc = make_pipe(out_read, out_write);
  if (rc == 0 && spec.stderr_mode == ChildOutput::Pipe) rc = make_pipe(err_read, err_write);
  if (rc != 0) return errno_error(rc);

  pid_t pid = -1;
  int fork_error = 0;
  (*spawner)->run([&] {
    pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0) {
      exec_in_child(parent, program.c_str(), strings.argv.data(), strings.envp.data(),
                    working_dir.empty() ? nullptr : working_dir.c_str(), spec, out_write.get(), err_write.get(),
                    report_write.get());
    }
    if (pid < 0) fork_error = errno;
  });
  if (pid < 0) return errno_error(fork_error);

  out_write.reset();
  err_write.reset();
  report_write.reset();
  int child_error = 0;
  ssize_t n;
  do {
    n = ::read(report_read.get(), &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_error)) {
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    return errno_error(child_error);
  }
  return std::unique_ptr<ChildProcess>(std::make_unique<LinuxChild>(pid, std::move(out_read), std::move(err_read)));
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> spawn_child(const ChildSpec& spec) {
  if (spec.die_with_parent) return spawn_bound_child(spec);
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

  // The child starts with no blocked signals and the default SIGPIPE action, whatever this
  // process (or a library in it) chose for itself.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&plan.attributes, &empty);
  posix_spawnattr_setsigdefault(&plan.attributes, &defaults);
  posix_spawnattr_setflags(&plan.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  ExecStrings strings = exec_strings(spec);

  pid_t pid = 0;
  rc = posix_spawnp(&pid, spec.program.c_str(), &plan.actions, &plan.attributes, strings.argv.data(),
                    strings.envp.data());
  if (rc != 0) return errno_error(rc);
  return std::unique_ptr<ChildProcess>(std::make_unique<LinuxChild>(pid, std::move(out_read), std::move(err_read)));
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
