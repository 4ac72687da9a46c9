/*
 * Checks the host file operations on real files, with a fresh temporary folder for each test or
 * way of moving. It covers error kinds, open modes, moves that refuse a taken name, staging files,
 * the tidying of leftovers and the refusal of paths with a NUL. Refused calls are followed by a
 * look at the disk, so an operation that reports an error but still changes something fails too.
 */
#include "host/file_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "host/linux/no_replace_move.hpp"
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

  // The parent here is a regular file, which must be told apart from a name that is merely
  // missing.
  auto below_a_file = file_metadata(temp / "file" / "below");
  ASSERT_FALSE(below_a_file);
  EXPECT_EQ(below_a_file.error().kind, ErrorKind::NotADirectory);

  // An exclusive copy onto a taken name leaves what is there alone.
  vx::testing::write_file(temp / "source", "new");
  auto taken = copy_to_new_file(temp / "source", temp / "file");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, ErrorKind::AlreadyExists);
  EXPECT_EQ(vx::testing::read_file(temp / "file"), "content");

  // Given a folder, even an otherwise removable one, remove_file must fail and leave it in place.
  auto removed_folder = remove_file(temp.path());
  ASSERT_FALSE(removed_folder);
  EXPECT_TRUE(fs::is_directory(temp.path()));
}

TEST(FileSystem, OpenFilesTruncateAppendAndReadBack) {
  TempDir temp;
  const fs::path path = temp / "partial.download";
  {
    // Each writer lives in its own block, so its object is gone before the path is opened again.
    auto file = File::open(path, File::Mode::Truncate);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file->write_all("abc"));
  }
  {
    auto file = File::open(path, File::Mode::Append);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all("def"));
    // Three bytes from the first block plus three appended; a mode that truncated would give 3.
    EXPECT_EQ(*file->size(), 6u);
  }
  auto file = File::open(path, File::Mode::Read);
  ASSERT_TRUE(file);
  char buffer[16];
  auto n = file->read(buffer, sizeof buffer);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buffer, *n), "abcdef");
  // At the end of the file a read succeeds with 0 bytes rather than failing.
  EXPECT_EQ(*file->read(buffer, sizeof buffer), 0u);

  auto absent = File::open(temp / "absent", File::Mode::Read);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().kind, ErrorKind::NotFound);
}

// Sorted because directory_iterator promises no order. Hidden names and dangling links are listed
// too, so a stray temporary file shows up in the comparisons.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Calls the three fallbacks directly as well as the public function, which would not reach the
// later ones where the file system supports an earlier one.
TEST(FileSystem, MovesWithoutReplacingLeaveEveryTakenNameAlone) {
  using Move = std::function<Result<void>(const fs::path&, const fs::path&)>;
  const std::vector<std::pair<const char*, Move>> ways = {{"best available", move_without_replacing},
                                                          {"no-replace rename", no_replace::by_rename},
                                                          {"hard link", no_replace::by_link},
                                                          {"exclusive copy", no_replace::by_copy}};
  for (const auto& [way, move] : ways) {
    SCOPED_TRACE(way);
    TempDir temp;
    vx::testing::write_file(temp / "staged", "whole copy");
    vx::testing::write_file(temp / "file", "someone else's");
    fs::create_directory(temp / "folder");
    // The link's name is taken although its target does not exist; an existence check that follows
    // links would call it free.
    fs::create_symlink(temp / "nowhere", temp / "dangling");
    for (const char* taken : {"file", "folder", "dangling"}) {
      // The same staged file is tried against each name and moved for real at the end, so a
      // refusal must not consume it.
      auto moved = move(temp / "staged", temp / taken);
      ASSERT_FALSE(moved) << taken;
      EXPECT_EQ(moved.error().kind, ErrorKind::AlreadyExists) << taken;
    }
    EXPECT_EQ(vx::testing::read_file(temp / "file"), "someone else's");
    EXPECT_TRUE(fs::is_empty(temp / "folder"));
    // Writing through the dangling link would have created its target.
    EXPECT_FALSE(fs::exists(temp / "nowhere"));

    ASSERT_TRUE(move(temp / "staged", temp / "free"));
    EXPECT_EQ(vx::testing::read_file(temp / "free"), "whole copy");
    // `staged` is absent because a successful move removes the old name, and no way of moving may
    // leave a helper file behind.
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"dangling", "file", "folder", "free"}));
  }
}

TEST(FileSystem, StagingFilesAreHiddenUntilMovedAndGoneWhenDropped) {
  TempDir temp;
  vx::testing::write_file(temp / "source", "presentation");
  {
    auto staged = StagingFile::create(temp.path(), ".saving-");
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(staged->path().parent_path(), temp.path());
    EXPECT_TRUE(staged->path().filename().string().starts_with(".saving-"));
    ASSERT_TRUE(staged->fill_from(temp / "source"));
    EXPECT_EQ(vx::testing::read_file(staged->path()), "presentation");
  }
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"source"}) << "a dropped staging file is removed";

  auto staged = StagingFile::create(temp.path(), ".saving-");
  ASSERT_TRUE(staged);
  ASSERT_TRUE(staged->fill_from(temp / "source"));
  vx::testing::write_file(temp / "deck", "taken");
  // A refusal must leave the staging file usable: the same object is moved to another name just
  // below.
  auto refused = staged->move_to(temp / "deck");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::AlreadyExists);
  ASSERT_TRUE(staged->move_to(temp / "deck-1"));
  EXPECT_EQ(vx::testing::read_file(temp / "deck-1"), "presentation");
  // Assigning a failure destroys the held StagingFile. Having been moved, it must not delete
  // `deck-1` on its way out.
  staged = fail("dropped");
  EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"deck", "deck-1", "source"}));
}

TEST(FileSystem, OnlyUnclaimedFilesWithThePrefixAreTidiedAway) {
  TempDir temp;
  // What a writer that was killed leaves: a file with the prefix that nobody holds open.
  vx::testing::write_file(temp / ".saving-left-behind", "cut off");
  // Each of the next three entries misses one condition: the leading dot, the prefix, and being a
  // file rather than a folder.
  vx::testing::write_file(temp / "saving-not-hidden", "kept");
  vx::testing::write_file(temp / ".other", "kept");
  fs::create_directory(temp / ".saving-folder");
  // Shares the prefix with the leftover above, so only its being held by a live object can spare
  // it.
  auto live = StagingFile::create(temp.path(), ".saving-");
  ASSERT_TRUE(live);

  remove_unclaimed_files(temp.path(), ".saving-");
  // The live file's name is known only at run time, so the expected list has to be sorted here to
  // match `names_in`. `.saving-left-behind` is the one name that must be gone.
  std::vector<std::string> kept = {".other", ".saving-folder", live->path().filename(), "saving-not-hidden"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(temp.path()), kept);
  remove_unclaimed_files(temp / "missing", ".saving-");  // nothing to tidy is not a failure
}

// The failure of any result, without its value.
template <class T>
Result<void> outcome(const Result<T>& result) {
  // Dropping the value gives operations with different result types one signature, so they fit in
  // a single table.
  if (result) return {};
  return result.error();
}

TEST(FileSystem, PathsWithANulAreRefusedBeforeTheSystemSeesThem) {
  TempDir temp;
  vx::testing::write_file(temp / "deck.pptx", "content");
  // Cut at the NUL, each of these would name the file or the folder above.
  const fs::path file_with_nul = (temp / "deck.pptx").string() + std::string(1, '\0') + ".other";
  // Cut at the NUL this is the temporary folder itself, which exists, so folder creation or
  // staging could appear to work on the wrong path.
  const fs::path folder_with_nul = temp.path().string() + std::string(1, '\0') + "/new";
  const std::vector<std::pair<const char*, std::function<Result<void>()>>> operations = {
      {"metadata", [&] { return outcome(file_metadata(file_with_nul)); }},
      {"create folders", [&] { return create_folders(folder_with_nul); }},
      {"copy from", [&] { return copy_to_new_file(file_with_nul, temp / "copy"); }},
      {"copy to", [&] { return copy_to_new_file(temp / "deck.pptx", file_with_nul); }},
      {"write", [&] { return write_file_atomically(file_with_nul, "new"); }},
      {"rename", [&] { return rename_file(file_with_nul, temp / "renamed"); }},
      {"move", [&] { return move_without_replacing(temp / "deck.pptx", folder_with_nul); }},
      {"remove", [&] { return remove_file(file_with_nul); }},
      {"open", [&] { return outcome(File::open(file_with_nul, File::Mode::Truncate)); }},
      {"stage", [&] { return outcome(StagingFile::create(folder_with_nul, ".s-")); }},
  };
  for (const auto& [name, operation] : operations) {
    auto result = operation();
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidInput) << name;
    EXPECT_EQ(result.error().message, "the path contains a NUL character") << name;
  }
  // No copy, renamed or staged file has appeared, and neither the atomic write nor the truncating
  // open has touched the file that the cut path would name.
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"deck.pptx"});
  EXPECT_EQ(vx::testing::read_file(temp / "deck.pptx"), "content");
}

}  // namespace
}  // namespace vx::host
