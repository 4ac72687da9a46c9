#include "host/file_system.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/temp_files.hpp"

namespace vx::host {
namespace {

namespace fs = std::filesystem;
using vx::testing::TempDir;

TEST(FileSystem, FailuresCarryTheSystemsKindAndCode) {
  TempDir temp;
  vx::testing::write_file(temp / "file", "content");

  auto missing = file_metadata(temp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().os_code, ENOENT);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

  auto below_a_file = file_metadata(temp / "file" / "below");
  ASSERT_FALSE(below_a_file);
  EXPECT_EQ(below_a_file.error().kind, ErrorKind::NotADirectory);

  // An exclusive copy onto a taken name leaves what is there alone.
  vx::testing::write_file(temp / "source", "new");
  auto taken = copy_to_new_file(temp / "source", temp / "file");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, ErrorKind::AlreadyExists);
  EXPECT_EQ(vx::testing::read_file(temp / "file"), "content");

  auto removed_folder = remove_file(temp.path());
  ASSERT_FALSE(removed_folder);
  EXPECT_TRUE(fs::is_directory(temp.path()));
}

TEST(FileSystem, OpenFilesTruncateAppendAndReadBack) {
  TempDir temp;
  const fs::path path = temp / "partial.download";
  {
    auto file = File::open(path, File::Mode::Truncate);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file->write_all("abc"));
  }
  {
    auto file = File::open(path, File::Mode::Append);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all("def"));
    EXPECT_EQ(*file->size(), 6u);
  }
  auto file = File::open(path, File::Mode::Read);
  ASSERT_TRUE(file);
  char buffer[16];
  auto n = file->read(buffer, sizeof buffer);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buffer, *n), "abcdef");
  EXPECT_EQ(*file->read(buffer, sizeof buffer), 0u);

  auto absent = File::open(temp / "absent", File::Mode::Read);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().kind, ErrorKind::NotFound);
}

}  // namespace
}  // namespace vx::host
