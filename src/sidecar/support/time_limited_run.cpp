#include "sidecar/support/time_limited_run.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/log.hpp"
#include "sidecar/support/log_target.hpp"

namespace vx::sidecar {
namespace {

// Kills the child if it is still running when the limit passes; ending the watch first (the
// destructor) lets it go.
class KillAtDeadline {
 public:
  KillAtDeadline(host::ChildProcess& child, std::chrono::milliseconds limit)
      : watcher_([this, &child, deadline = std::chrono::steady_clock::now() + limit] {
          std::unique_lock lock(mutex_);
          if (ended_.wait_until(lock, deadline, [this] { return over_; })) return;
          fired_ = true;
          (void)child.kill();
        }) {}

  ~KillAtDeadline() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    ended_.notify_one();
    watcher_.join();
  }

  KillAtDeadline(const KillAtDeadline&) = delete;
  KillAtDeadline& operator=(const KillAtDeadline&) = delete;

  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool over_ = false;
  bool fired_ = false;
  std::thread watcher_;  // last: it starts once the members it uses exist
};

void drain(host::OutputPipe& pipe, std::string& sink) {
  char buffer[16384];
  for (;;) {
    auto n = pipe.read(buffer, sizeof buffer);
    if (!n || *n == 0) return;
    sink.append(buffer, *n);
  }
}

}  // namespace

std::string time_limit_text(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  return "did not finish within " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

Result<TimedRun> run_with_time_limit(const host::ChildSpec& spec, std::chrono::milliseconds limit,
                                     std::string_view what) {
  auto child = host::spawn_child(spec);
  if (!child) return child.error();
  host::ChildProcess& process = **child;
  TimedRun run;
  try {
    KillAtDeadline deadline(process, limit);
    auto out = process.take_stdout();
    auto err = process.take_stderr();
    // With both streams piped, standard output is read on a thread of its own.
    std::thread out_reader;
    if (out && err) {
      out_reader = std::thread([&run, &out] { drain(*out, run.stdout_bytes); });
    } else if (out) {
      drain(*out, run.stdout_bytes);
    }
    if (err) drain(*err, run.stderr_bytes);
    if (out_reader.joinable()) out_reader.join();
    auto status = process.wait();
    if (!status) return status.error();
    run.status = *status;
    // The kill may land after the child has exited but before it was reaped (what it left behind
    // held its output open); an exit code says it ended on its own, before the limit.
    run.timed_out = deadline.fired() && !status->code;
  } catch (const std::system_error& e) {
    // No thread for the watch or the reader: the child must not run on unwatched.
    (void)process.kill();
    (void)process.wait();
    return fail("Cannot watch " + std::string(what) + ": " + e.what());
  }
  if (run.timed_out) {
    log::warn(kLogTarget, std::string(what) + " " + time_limit_text(limit) + " and was stopped");
    run.status = host::ExitStatus{std::nullopt, run.status.signal};
  }
  return run;
}

}  // namespace vx::sidecar
