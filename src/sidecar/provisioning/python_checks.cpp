#include "sidecar/provisioning/python_checks.hpp"

#include "common/unicode_text.hpp"
#include "sidecar/state/provisioning_files.hpp"

namespace vx::sidecar {

bool python_check_passes(const std::filesystem::path& interpreter, const PythonCheck& check,
                         std::chrono::milliseconds time_limit) {
  return run_quiet(interpreter, {"-c", std::string(check.script)}, time_limit,
                   std::string(check.name) + " of " + interpreter.string());
}

std::vector<std::string> pip_install_args(const std::filesystem::path& sidecar, std::string_view requirements_file,
                                          const std::vector<std::string>& packages) {
  std::vector<std::string> args = {"-m", "pip", "install", "--disable-pip-version-check", "--progress-bar", "off"};
  std::filesystem::path requirements = sidecar / requirements_file;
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
