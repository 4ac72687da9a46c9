// Real launches through the desktop's default-application machinery, in a private XDG setup:
// a desktop entry whose program records its argument is the default for presentations and
// folders. No display or session bus is needed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands/shell/open_file.hpp"
#include "support/temp_files.hpp"

namespace vx::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPresentationType = "application/vnd.openxmlformats-officedocument.presentationml.presentation";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The system's MIME database stays visible so file types are recognised; its applications and
// default choices do not.
void link_system_mime_databases(const fs::path& into, std::vector<std::string>& data_dirs) {
  const char* original = std::getenv("XDG_DATA_DIRS");
  std::stringstream dirs(original != nullptr && original[0] != '\0' ? original : "/usr/local/share:/usr/share");
  std::string dir;
  for (int index = 0; std::getline(dirs, dir, ':'); ++index) {
    if (!fs::is_directory(fs::path(dir) / "mime")) continue;
    const fs::path copy = into / ("system-data-" + std::to_string(index));
    fs::create_directories(copy);
    fs::create_directory_symlink(fs::path(dir) / "mime", copy / "mime");
    data_dirs.push_back(copy.string());
  }
}

// The private XDG setup, made once per process: GIO reads the variables at its first call and
// keeps them, so every test (and every repetition) uses this one folder.
class PrivateDesktop {
 public:
  PrivateDesktop() {
    const fs::path recorder = root() / "record.sh";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (root() / "record.tmp").string() << "' && mv '"
                            << (root() / "record.tmp").string() << "' '" << (root() / "record").string() << "'\n";
    fs::permissions(recorder, fs::perms::owner_all);

    fs::create_directories(root() / "data" / "applications");
    std::ofstream(root() / "data" / "applications" / "vx-record.desktop")
        << "[Desktop Entry]\nType=Application\nName=Record\nNoDisplay=true\nTerminal=false\nExec=" << recorder.string()
        << " %f\nMimeType=" << kPresentationType << ";inode/directory;\n";
    fs::create_directories(root() / "config");
    std::ofstream(root() / "config" / "mimeapps.list")
        << "[Default Applications]\n"
        << kPresentationType << "=vx-record.desktop\ninode/directory=vx-record.desktop\n";
    fs::create_directories(root() / "system-config");

    std::vector<std::string> data_dirs;
    link_system_mime_databases(root(), data_dirs);
    std::string joined;
    for (const std::string& dir : data_dirs) joined += (joined.empty() ? "" : ":") + dir;
    if (joined.empty()) joined = (root() / "no-system-data").string();

    ::setenv("XDG_DATA_HOME", (root() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root() / "config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", joined.c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root() / "system-config").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root() / "no-bus").string()).c_str(), 1);
  }

  const fs::path& root() const { return folder_.path(); }

 private:
  vx::testing::TempDir folder_;
};

class DefaultApplication : public ::testing::Test {
 protected:
  // Set up before the first GIO call of the process.
  static void SetUpTestSuite() { root = desktop().root(); }

  static const PrivateDesktop& desktop() {
    static const PrivateDesktop instance;
    return instance;
  }

  static inline fs::path root;

  void SetUp() override { fs::remove(root / "record"); }

  // The argument the recorder was started with, or nothing after a bounded wait.
  static std::optional<std::string> recorded_argument() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(root / "record")) return read_all(root / "record");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
};

TEST_F(DefaultApplication, PresentationOpensWithItsPathAsOneArgument) {
  // Through a shell this name would split into several arguments and run commands.
  const fs::path deck = root / "deck; echo $(id) 'x'.pptx";
  std::ofstream(deck) << "PK";

  auto result = open_file(deck.string());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(recorded_argument(), deck.string());
}

TEST_F(DefaultApplication, FolderOpensWithItsPath) {
  const fs::path folder = root / "History folder";
  fs::create_directory(folder);

  auto result = open_file(folder.string());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(recorded_argument(), folder.string());
}

TEST_F(DefaultApplication, TypeWithoutAnApplicationFails) {
  const fs::path unknown = root / "data.vxunknown";
  std::ofstream(unknown) << std::string("\x00\x01\x02\x03", 4);

  auto result = open_file(unknown.string());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("Failed to open file: ")) << result.error().message;
  EXPECT_GT(result.error().message.size(), std::string("Failed to open file: ").size());
}

}  // namespace
}  // namespace vx::shell
