#include "host/package_installer.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "host/child_process.hpp"
#include "host/linux/deb_installer.hpp"

namespace vx::host {
namespace debian {
namespace {

// pkexec's own exit codes; any other code is the installer's.
constexpr int kPromptDismissed = 126;
constexpr int kNotAuthorised = 127;
constexpr std::size_t kTailLines = 5;

// The last few non-empty lines of an installer's output, joined, for the error text.
std::string tail_of(std::string_view output) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    auto end = output.find('\n');
    std::string_view line = output.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
  }
  std::string tail;
  for (std::size_t i = lines.size() > kTailLines ? lines.size() - kTailLines : 0; i < lines.size(); ++i) {
    tail += (tail.empty() ? "" : " ") + std::string(lines[i]);
  }
  return tail;
}

}  // namespace

Result<void> install_deb(const std::filesystem::path& elevator, const std::filesystem::path& package) {
  // apt-get takes an argument as a file only when it is a path ending in ".deb"; anything else it
  // would look up as a package name.
  if (package.extension() != ".deb" || !package.is_absolute()) {
    return fail(ErrorKind::InvalidInput,
                "The update package is not a Debian package (.deb) and cannot be installed here: " +
                    package.filename().string());
  }
  ChildSpec spec;
  spec.program = elevator;
  spec.args = {"apt-get", "install", "--yes", package.string()};
  auto run = run_and_capture(spec);
  if (!run) {
    return run.error().with_context("Failed to start the administrator prompt (" + elevator.filename().string() + ")");
  }
  const ExitStatus& status = run->status;
  if (status.success()) return {};
  if (status.code == kPromptDismissed) {
    return fail(ErrorKind::PermissionDenied, "The administrator prompt was dismissed, so the update was not installed");
  }
  if (status.code == kNotAuthorised) {
    std::string reason = tail_of(run->stderr_bytes);
    return fail(ErrorKind::PermissionDenied,
                "Not authorised to install the update" + (reason.empty() ? std::string() : ": " + reason));
  }
  std::string how =
      status.code ? "with exit code " + std::to_string(*status.code) : "by signal " + std::to_string(status.signal);
  std::string output = tail_of(run->stderr_bytes.empty() ? run->stdout_bytes : run->stderr_bytes);
  return fail("The package installer failed " + how + (output.empty() ? "" : ": " + output));
}

}  // namespace debian

Result<void> install_update_package(const std::filesystem::path& package) {
  return debian::install_deb("pkexec", package);
}

}  // namespace vx::host
