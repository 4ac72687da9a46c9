#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "host/child_process.hpp"

namespace vx::sidecar {

struct TimedRun {
  host::ExitStatus status;
  std::string stdout_bytes;  // of a piped stream; empty otherwise
  std::string stderr_bytes;
  bool timed_out = false;  // the child was still running at the limit and was killed by it
};

// "did not finish within 120 s", for the texts of runs that timed out.
std::string time_limit_text(std::chrono::milliseconds limit);

// Runs the child to its end, reading whichever of its output streams `spec` pipes (both at the
// same time, so it never stalls on a full pipe), for at most `limit`. A child still running then is
// killed, which counts as a failed run (timed_out, and no exit code), and a warning names `what`.
// Every thread it starts has ended when it returns. The error is that of starting the child.
Result<TimedRun> run_with_time_limit(const host::ChildSpec& spec, std::chrono::milliseconds limit,
                                     std::string_view what);

}  // namespace vx::sidecar
