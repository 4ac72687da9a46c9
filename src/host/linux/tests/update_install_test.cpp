#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/linux/deb_installer.hpp"
#include "host/private_folder.hpp"
#include "support/temp_files.hpp"

namespace vx::host {
namespace {

namespace fs = std::filesystem;
using vx::testing::read_file;
using vx::testing::TempDir;
using vx::testing::write_file;
using vx::testing::write_script;

// SHA-256 of "package", the bytes every case writes.
constexpr std::string_view kPackageDigest = "bc4a71180870f7945155fbb02f4b0a2e3faa2a62d6d31b7039013055ed19869a";

struct InstallCase {
  const char* name;
  std::string elevator_body;  // what the stand-in for pkexec does after recording its arguments
  std::string expected;       // "ok" or the failure text
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const InstallCase& c, std::ostream* out) { *out << c.name; }

class DebInstallerTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(DebInstallerTest, HandsThePackageToThePrivilegedStepThroughTheElevatorAndReadsItsExit) {
  TempDir dir;
  fs::path package = dir / "vellumorix_1.2.0_amd64.deb";
  write_file(package, "package");
  fs::path elevator = write_script(
      dir / "pkexec", "printf '%s\\n' \"$@\" > '" + (dir / "args").string() + "'\n" + GetParam().elevator_body);
  debian::InstallTools tools{elevator, "/usr/bin/apt-get", dir / "cache"};

  auto installed = debian::install_deb(tools, package, kPackageDigest);
  EXPECT_EQ(installed ? "ok" : installed.error().message, GetParam().expected);
  std::string args = read_file(dir / "args");
  EXPECT_TRUE(args.starts_with("/bin/sh\n-c\n")) << args;
  EXPECT_TRUE(args.ends_with("/usr/bin/apt-get\n" + (dir / "cache").string() + "\n" + package.string() + "\n" +
                             std::string(kPackageDigest) + "\n"))
      << args;
}

INSTANTIATE_TEST_SUITE_P(
    Exits, DebInstallerTest,
    ::testing::Values(
        InstallCase{"Installed", "exit 0", "ok"},
        InstallCase{"PromptDismissed",
                    "echo 'Error executing command as another user: Request dismissed' >&2; exit 126",
                    "The administrator prompt was dismissed, so the update was not installed"},
        InstallCase{"NotAuthorised", "echo 'Error executing command as another user: Not authorized' >&2; exit 127",
                    "Not authorised to install the update: Error executing command as another user: Not authorized"},
        InstallCase{"AptFailed", "echo 'Reading package lists...'; printf 'E: first\\n\\nE: second\\n' >&2; exit 100",
                    "The package installer failed with exit code 100: E: first E: second"},
        InstallCase{"AptFailedQuietly", "echo 'only on stdout'; exit 1",
                    "The package installer failed with exit code 1: only on stdout"},
        InstallCase{"Killed", "kill -9 $$", "The package installer failed by signal 9"}),
    [](const auto& info) { return info.param.name; });

TEST(DebInstallerTest, RefusesAnythingButADebPackageWithoutRunningAnything) {
  TempDir dir;
  fs::path elevator = write_script(dir / "pkexec", "touch '" + (dir / "ran").string() + "'");
  debian::InstallTools tools{elevator, "/usr/bin/apt-get", dir.path()};
  for (const char* name : {"setup.exe", "package.deb.sh", "package"}) {
    write_file(dir / name, "x");
    auto installed = debian::install_deb(tools, dir / name, kPackageDigest);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message,
              std::string("The update package is not a Debian package (.deb) and cannot be installed here: ") + name);
  }
  write_file(dir / "package.deb", "package");
  auto undigested = debian::install_deb(tools, dir / "package.deb", "BE9D");
  ASSERT_FALSE(undigested);
  EXPECT_EQ(undigested.error().message, "The update package's digest is not a SHA-256: BE9D");
  EXPECT_FALSE(fs::exists(dir / "ran"));

  tools.elevator = dir / "no-such-pkexec";
  auto missing = debian::install_deb(tools, dir / "package.deb", kPackageDigest);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Failed to start the administrator prompt (no-such-pkexec): "))
      << missing.error().message;
}

// The privileged step itself, with the elevator running it as it is (the tests' user) and a
// stand-in for apt-get that records what it was given: apt-get installs a copy in a folder of the
// step's own, never the file in the user's folder, and a package swapped after it was verified is
// refused without apt-get running. Each step that fails says so in its own words, a command the
// shell cannot run included: that is never taken for pkexec's refusal. The folder goes whatever
// happened.
TEST(DebInstallerTest, ThePrivilegedStepInstallsACheckedCopyAndNamesTheStepThatFailed) {
  struct Case {
    const char* name;
    std::string content;  // of the package when the step runs
    std::string apt;      // what the stand-in for apt-get does after recording; empty: there is none
    std::string tool;     // a system tool the step uses, replaced by `tool_body` for this case
    std::string tool_body;
    std::string expected;  // the text, or its start where the shell's own words follow
  } cases[] = {
      {"verified", "package", "exit 0", "", "", "ok"},
      {"swapped", "evil package", "exit 0", "", "",
       "The update package changed after it was verified, so it was not installed"},
      {"apt failed", "package", "echo 'E: broken' >&2; exit 100", "", "",
       "The package installer failed with exit code 100: E: broken"},
      {"no apt-get", "package", "", "", "", "The package installer (apt-get) could not be run: "},
      {"copy failed", "package", "exit 0", "cp", "echo 'cp: No space left on device' >&2; exit 1",
       "The update package could not be copied for installing: cp: No space left on device"},
      {"no sha256sum", "package", "exit 0", "sha256sum", "echo 'sh: 1: sha256sum: not found' >&2; exit 127",
       "The update package's digest could not be computed, so it was not installed: sh: 1: sha256sum: not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "cache");
    fs::path package = dir / "home" / "vellumorix_1.2.0_amd64.deb";
    write_file(package, c.content);
    fs::create_directory(dir / "bin");
    if (!c.tool.empty()) write_script(dir / "bin" / c.tool, c.tool_body);
    fs::path elevator = write_script(dir / "pkexec", "PATH='" + (dir / "bin").string() + "':\"$PATH\" exec \"$@\"");
    fs::path record = dir / "apt-record";
    fs::path apt = dir / "apt-get";
    if (!c.apt.empty()) {
      write_script(apt, "{ printf '%s\\n' \"$@\"; stat -c '%a %u' \"${3%/*}\"; cat \"$3\"; } > '" + record.string() +
                            "'\n" + c.apt);
    }

    auto installed = debian::install_deb({elevator, apt, dir / "cache"}, package, kPackageDigest);
    const std::string text = installed ? "ok" : installed.error().message;
    EXPECT_TRUE(text.starts_with(c.expected)) << text;
    EXPECT_TRUE(fs::is_empty(dir / "cache")) << "the copy's folder is removed";
    EXPECT_EQ(read_file(package), c.content) << "the user's file is left as it was";
    if (c.content != "package" || c.apt.empty() || !c.tool.empty()) {
      EXPECT_FALSE(fs::exists(record)) << "apt-get never ran";
      continue;
    }
    std::string recorded = read_file(record);
    std::string copy = recorded.substr(recorded.find("--yes\n") + 6);
    copy = copy.substr(0, copy.find('\n'));
    EXPECT_TRUE(recorded.starts_with("install\n--yes\n" + (dir / "cache").string() + "/vellumorix-update."))
        << recorded;
    EXPECT_TRUE(copy.ends_with("/vellumorix_1.2.0_amd64.deb")) << copy;
    EXPECT_TRUE(recorded.ends_with("\n755 " + std::to_string(::geteuid()) + "\npackage")) << recorded;
  }
}

TEST(PrivateFolderTest, IsTheUsersAloneAndLeavesWithEverythingInIt) {
  fs::path kept;
  {
    auto folder = PrivateFolder::create("vellumorix-test-private-");
    ASSERT_TRUE(folder) << folder.error().message;
    kept = folder->path();
    EXPECT_TRUE(kept.filename().string().starts_with("vellumorix-test-private-"));
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    write_file(kept / "inner" / "package.deb", "bytes");

    // Moving hands the folder on without removing it.
    PrivateFolder moved = std::move(*folder);
    EXPECT_TRUE(fs::exists(kept / "inner" / "package.deb"));
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace vx::host
