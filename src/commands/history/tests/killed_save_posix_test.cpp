// A save cut off by the end of its process (the window closed mid-copy, say), played by a child
// process that is killed while it copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "commands/history/history_commands.hpp"
#include "host/child_process.hpp"
#include "support/fake_app_handle.hpp"
#include "temp_dir.hpp"

namespace vx::history {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_files::TempDir;

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
  return entries;
}

// Opens the pipe for writing once the child has opened it for reading; -1 if it never does.
int open_pipe_writer(const fs::path& pipe, std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) return -1;
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

// True once some file in the folder holds exactly `size` bytes.
bool wait_for_file_of_size(const fs::path& folder, std::uintmax_t size,
                           std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    for (const fs::path& entry : entries_of(folder)) {
      std::error_code ec;
      if (fs::file_size(entry, ec) == size) return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(KilledSave, ACopyCutOffIsNeverListedAndTheNextSaveRemovesIt) {
  TempDir root;
  const fs::path history = root / "history";
  fs::create_directories(history);
  // The source is a pipe, so the copy stalls exactly where the test wants it.
  const fs::path source = root / "desktop-beta-1.pptx";
  ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);

  auto child = host::spawn_child({VX_HISTORY_SAVE_CHILD, {source.string(), history.string()}});
  ASSERT_TRUE(child) << child.error().message;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  const int writer = open_pipe_writer(source, deadline);
  ASSERT_GE(writer, 0) << "the child never opened the source";
  const std::string first_part(32 * 1024, 'p');
  ASSERT_EQ(::write(writer, first_part.data(), first_part.size()), static_cast<ssize_t>(first_part.size()));
  ASSERT_TRUE(wait_for_file_of_size(history, first_part.size(), deadline));
  ASSERT_TRUE((*child)->kill());
  auto status = (*child)->wait();
  ::close(writer);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);

  vx::testing::FakeAppHandle handle;
  auto listed = list_history_files(handle, history.string());
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_TRUE(listed->empty()) << "listed " << listed->front().name;
  auto left = entries_of(history);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].filename().string().starts_with(".")) << left[0];

  fs::remove(source);
  test_files::write_file(source, "whole presentation");
  auto saved = save_history_file(handle, source.string(), history.string(), "images");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(entries_of(history), std::vector<fs::path>{saved->path});
  EXPECT_EQ(test_files::read_file(saved->path), "whole presentation");
}

}  // namespace
}  // namespace vx::history
