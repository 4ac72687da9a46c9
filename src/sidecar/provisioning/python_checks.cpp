/*
 * Asks an interpreter a question by running a short script, keeps "no" apart from "no answer", and
 * builds the command line for pip. Code that may delete or reinstall something needs the three-way
 * result, while the yes/no form folds errors into false.
 */
#include "sidecar/provisioning/python_checks.hpp"

#include <system_error>

#include "common/unicode_text.hpp"
#include "sidecar/state/provisioning_files.hpp"

namespace vx::sidecar {

Result<bool> python_check_answer(const std::filesystem::path& interpreter, const PythonCheck& check,
                                 std::chrono::milliseconds time_limit) {
  // A missing interpreter is a broken install, not a system that cannot run one.
  if (!path_exists(interpreter)) return false;
  // The label joins check and path, for example "RapidOCR import check of <interpreter>", so a log
  // line tells which Python was asked.
  auto answer = run_quiet(interpreter, {"-c", std::string(check.script)}, time_limit,
                          std::string(check.name) + " of " + interpreter.string());
  // So is a file the system does not take for a program at all.
  if (!answer &&
      std::error_code(answer.error().os_code, std::system_category()) == std::errc::executable_format_error) {
    return false;
  }
  return answer;
}

bool python_check_passes(const std::filesystem::path& interpreter, const PythonCheck& check,
                         std::chrono::milliseconds time_limit) {
  auto answer = python_check_answer(interpreter, check, time_limit);
  // The value is read only after the error test, so a check without an answer gives false here.
  return answer && *answer;
}

std::vector<std::string> pip_install_args(const std::filesystem::path& sidecar, std::string_view requirements_file,
                                          const std::vector<std::string>& packages) {
  std::vector<std::string> args = {"-m", "pip", "install", "--disable-pip-version-check", "--progress-bar", "off"};
  std::filesystem::path requirements = sidecar / requirements_file;
  // The two sources are never mixed: with a requirements file present, the package list passed in
  // is ignored.
  if (path_exists(requirements)) {
    args.emplace_back("-r");
    args.push_back(to_utf8_lossy(requirements.string()));
  } else {
    args.insert(args.end(), packages.begin(), packages.end());
  }
  return args;
}

EnvPairs pip_environment() { return {{"PIP_DISABLE_PIP_VERSION_CHECK", "1"}}; }

}  // namespace vx::sidecar
