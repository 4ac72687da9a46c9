#include <gtest/gtest.h>
#include <sys/stat.h>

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

struct InstallCase {
  const char* name;
  std::string elevator_body;  // what the stand-in for pkexec does after recording its arguments
  std::string expected;       // "ok" or the failure text
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const InstallCase& c, std::ostream* out) { *out << c.name; }

class DebInstallerTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(DebInstallerTest, HandsThePackageToAptThroughTheElevatorAndReadsItsExit) {
  TempDir dir;
  fs::path package = dir / "vellumorix_1.2.0_amd64.deb";
  write_file(package, "package");
  fs::path elevator = write_script(
      dir / "pkexec", "printf '%s\\n' \"$@\" > '" + (dir / "args").string() + "'\n" + GetParam().elevator_body);

  auto installed = debian::install_deb(elevator, package);
  EXPECT_EQ(installed ? "ok" : installed.error().message, GetParam().expected);
  EXPECT_EQ(read_file(dir / "args"), "apt-get\ninstall\n--yes\n" + package.string() + "\n");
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
  for (const char* name : {"setup.exe", "package.deb.sh", "package"}) {
    write_file(dir / name, "x");
    auto installed = debian::install_deb(elevator, dir / name);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message,
              std::string("The update package is not a Debian package (.deb) and cannot be installed here: ") + name);
  }
  EXPECT_FALSE(fs::exists(dir / "ran"));

  auto missing = debian::install_deb(dir / "no-such-pkexec", dir / "package.deb");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Failed to start the administrator prompt (no-such-pkexec): "))
      << missing.error().message;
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
