#include "host/package_installer.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "host/child_process.hpp"
#include "host/linux/deb_installer.hpp"

namespace vx::host {
namespace debian {
namespace {

// pkexec's own exit codes: the prompt dismissed, and the user not authorised (or pkexec failing).
constexpr int kPromptDismissed = 126;
constexpr int kNotAuthorised = 127;
// The privileged step's own codes, one for each of its steps that can fail, none of them pkexec's
// or a shell's (126 and 127 also mean a command the shell could not run). apt-get's own failures
// (100) pass through as they are.
constexpr int kCopyFailed = 90;
constexpr int kDigestFailed = 91;
constexpr int kAptNotRun = 92;
constexpr int kDigestMismatch = 97;
constexpr std::size_t kTailLines = 5;

// Runs as root, with the arguments apt-get, the copy's parent folder, the package and its digest.
// The copy lands in a folder made fresh by mktemp, where only root can write, so the file that is
// checked is the file apt-get installs. Whatever happens, the folder goes when the shell ends.
// Every step says by its exit code which one failed.
constexpr const char* kPrivilegedStep = R"(set -u
apt_get=$1 parent=$2 package=$3 digest=$4
copy_dir=$(mktemp -d "$parent/vellumorix-update.XXXXXXXX") || exit 90
trap 'rm -rf "$copy_dir"' EXIT
copy=$copy_dir/${package##*/}
chmod 755 "$copy_dir" && cp -- "$package" "$copy" || exit 90
sum=$(sha256sum < "$copy") || exit 91
set -- $sum
if [ $# -eq 0 ]; then exit 91; fi
if [ "$1" != "$digest" ]; then
  echo "the package is not the one that was verified" >&2
  exit 97
fi
"$apt_get" install --yes "$copy"
status=$?
case $status in
  126|127) exit 92 ;;
esac
exit $status
)";

bool is_sha256_text(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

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

Result<void> install_deb(const InstallTools& tools, const std::filesystem::path& package, std::string_view sha256) {
  // apt-get takes an argument as a file only when it is a path ending in ".deb"; anything else it
  // would look up as a package name.
  if (package.extension() != ".deb" || !package.is_absolute()) {
    return fail(ErrorKind::InvalidInput,
                "The update package is not a Debian package (.deb) and cannot be installed here: " +
                    package.filename().string());
  }
  if (!is_sha256_text(sha256)) {
    return fail(ErrorKind::InvalidInput, "The update package's digest is not a SHA-256: " + std::string(sha256));
  }
  ChildSpec spec;
  spec.program = tools.elevator;
  spec.args = {"/bin/sh",
               "-c",
               kPrivilegedStep,
               "sh",
               tools.apt_get.string(),
               tools.copy_parent.string(),
               package.string(),
               std::string(sha256)};
  auto run = run_and_capture(spec);
  if (!run) {
    return run.error().with_context("Failed to start the administrator prompt (" + tools.elevator.filename().string() +
                                    ")");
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
  const std::string output = tail_of(run->stderr_bytes.empty() ? run->stdout_bytes : run->stderr_bytes);
  const std::string because = output.empty() ? std::string() : ": " + output;
  if (status.code == kCopyFailed) {
    return fail(ErrorKind::Io, "The update package could not be copied for installing" + because);
  }
  if (status.code == kDigestFailed) {
    return fail(ErrorKind::Io, "The update package's digest could not be computed, so it was not installed" + because);
  }
  if (status.code == kAptNotRun) {
    return fail(ErrorKind::NotFound, "The package installer (apt-get) could not be run" + because);
  }
  if (status.code == kDigestMismatch) {
    return fail(ErrorKind::InvalidInput, "The update package changed after it was verified, so it was not installed");
  }
  std::string how =
      status.code ? "with exit code " + std::to_string(*status.code) : "by signal " + std::to_string(status.signal);
  return fail("The package installer failed " + how + because);
}

}  // namespace debian

Result<void> install_update_package(const std::filesystem::path& package, std::string_view sha256) {
  return debian::install_deb(debian::InstallTools{}, package, sha256);
}

}  // namespace vx::host
