/*
 * Runs external programs and turns their ending into a Result. The quick check throws the output
 * away and sorts the ending into yes, no or no answer. The long step instead reads the child's
 * error output line by line while it runs, sends each kept line to the log and to progress events,
 * and asks for the exit status only once that output has ended.
 */
#include "sidecar/provisioning/setup_commands.hpp"

#include <csignal>

#include "common/log.hpp"
#include "host/child_process.hpp"
#include "sidecar/support/line_reader.hpp"
#include "sidecar/support/log_target.hpp"
#include "sidecar/support/setup_progress.hpp"
#include "sidecar/support/step_progress.hpp"
#include "sidecar/support/time_limited_run.hpp"

namespace vx::sidecar {

namespace {

// A crash is the program's own failure; any other signal came from outside (the OOM killer, a
// shutdown, someone's kill) and says nothing about the program.
bool crashed(int signal) { return signal == SIGSEGV || signal == SIGILL || signal == SIGFPE || signal == SIGABRT; }

}  // namespace

// Exit code 0 gives true, exit code 3 or a SIGSEGV gives false, and a SIGKILL gives an error
// ending in "signal 9", so a caller can tell a real no from a check worth repeating.
Result<bool> run_quiet(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds time_limit, std::string_view what) {
  // Nothing reads the output, so it goes straight to the null device.
  auto run =
      run_with_time_limit(host::ChildSpec{.program = program, .args = args, .die_with_parent = true}, time_limit, what);
  if (!run) return run.error().with_context(std::string(what) + " could not start");
  // Comes before the code and the signal, because a program stopped at the limit gave no answer of
  // its own, whatever its status holds.
  if (run->timed_out) return fail(ErrorKind::Timeout, std::string(what) + " " + time_limit_text(time_limit));
  if (run->status.code) return *run->status.code == 0;
  if (crashed(run->status.signal)) return false;
  return fail(std::string(what) + " was ended by signal " + std::to_string(run->status.signal));
}

Result<void> run_setup_step(const host::AppHandlePtr& app, const SetupStep& step) {
  emit_setup_running(app, step.phase, step.message, step.start_percent);

  // Only the error output is piped, since it is all that gets read; an unread pipe could fill up
  // and block the child.
  auto child = host::spawn_child(host::ChildSpec{.program = step.program,
                                                 .args = step.args,
                                                 .env = step.env,
                                                 .stdout_mode = host::ChildOutput::Null,
                                                 .stderr_mode = host::ChildOutput::Pipe,
                                                 .die_with_parent = true});
  if (!child) return child.error().with_context("Failed to run " + step.program.string());

  StepProgress progress(step.start_percent, step.end_percent);
  if (auto errors = (*child)->take_stderr()) {
    LineReader reader(*errors);
    // Must run to the end before the wait below: a child blocked on a full pipe would never exit.
    while (auto raw = reader.next()) {
      auto line = progress.take_line(*raw);
      if (!line) continue;
      log::info(kLogTarget, "[setup:" + step.phase + "] " + line->text);
      // A line without a percent is logged but moves no progress.
      if (line->percent) emit_setup_running(app, step.phase, line->text, *line->percent);
    }
  }

  auto status = (*child)->wait();
  if (!status) return status.error().with_context("Failed waiting for " + step.program.string());
  if (!status->success()) return fail(step.program.string() + " failed: " + progress.tail());
  emit_setup_running(app, step.phase, step.message, step.end_percent);
  return {};
}

}  // namespace vx::sidecar
