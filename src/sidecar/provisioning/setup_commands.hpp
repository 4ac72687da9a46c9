#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "host/app_handle.hpp"

// The two ways provisioning runs a program (the managed Python, pip): as a yes/no check, and as a
// long step whose error output becomes log lines and progress. Both block until the child ends.
namespace vx::sidecar {

// The program's yes or no, its output discarded: true for exit code 0, false for any other exit code
// or a crash. A program that gives no answer is an error whose text names it as `what`: it could not
// be started ("<what> could not start: <reason>"), was still running at the time limit (stopped,
// with a warning; "<what> did not finish within <limit>", kind Timeout), or was ended by a signal
// from outside ("<what> was ended by signal <n>").
Result<bool> run_quiet(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds time_limit, std::string_view what);

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

struct SetupStep {
  std::string phase;
  std::filesystem::path program;
  std::vector<std::string> args;
  EnvPairs env;
  std::uint8_t start_percent = 0;
  std::uint8_t end_percent = 0;
  std::string message;
};

// Runs the step, logging each non-empty error-output line as "[setup:<phase>] <line>" and
// advancing the progress one percent per line; reports the end percent on success. Fails with
// "<program> failed: " and the last 12 lines when the program exits with another code.
Result<void> run_setup_step(const host::AppHandlePtr& app, const SetupStep& step);

}  // namespace vx::sidecar
