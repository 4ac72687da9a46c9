/*
 * Runs inspect_history_file on temporary files and compares the record it returns, with sizes and
 * times fixed beforehand where they matter. Sorting and serializing are checked on records built
 * in memory, with no files involved.
 */
#include "commands/history/history_file.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace vx::history {
namespace {

using test_files::set_modified_ms;
using test_files::TempDir;
using test_files::write_file;

TEST(HistoryFile, InspectGivesNamePathSizeAndMillisecondTime) {
  TempDir dir;
  const auto path = dir / "vellumorix-images-1.pptx";
  write_file(path, "12345");
  set_modified_ms(path, 1700000000123);

  auto file = inspect_history_file(path);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(*file, (HistoryFile{"vellumorix-images-1.pptx", path.string(), 5, 1700000000123}));
}

TEST(HistoryFile, TimeBeforeTheEpochIsUnknownButTheSizeStays) {
  TempDir dir;
  const auto path = dir / "old.pptx";
  write_file(path, "abc");
  // This is 5.5 seconds before 1970. The modified field is unsigned, so the time must read as 0
  // instead of wrapping to a huge number.
  set_modified_ms(path, -5500);

  auto file = inspect_history_file(path);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->modified, 0u);
  EXPECT_EQ(file->size, 3u);
}

TEST(HistoryFile, NameThatIsNotUtf8ListsAsSlidesWithReplacedPath) {
  TempDir dir;
  // FF and FE never occur in UTF-8. In the path each becomes its own U+FFFD (EF BF BD), while the
  // name is replaced as a whole.
  const auto path = dir / "deck-\xFF\xFE.pptx";
  write_file(path, "x");

  auto file = inspect_history_file(path);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->name, "slides.pptx");
  EXPECT_EQ(file->path, (dir.path() / "deck-\xEF\xBF\xBD\xEF\xBF\xBD.pptx").string());
}

TEST(HistoryFile, MissingPathFailsWithTheSystemError) {
  TempDir dir;
  const auto path = dir / "gone.pptx";
  auto file = inspect_history_file(path);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message,
            "Unable to inspect history file " + path.string() + ": No such file or directory (os error 2)");
}

TEST(HistoryFile, SortIsNewestFirstAndStableForEqualTimes) {
  // Large enough that an unstable sort would reorder equal elements.
  std::vector<HistoryFile> files;
  // Times cycle through 0, 1, 2 and names hold the insertion index, so 100 records share each
  // time. The expected order is 2, 5, 8 and so on, then 1, 4, 7, then 0, 3, 6.
  for (int i = 0; i < 300; ++i) files.push_back({std::to_string(i), "", 0, static_cast<std::uint64_t>(i % 3)});

  sort_history_newest_first(files);

  for (std::size_t i = 1; i < files.size(); ++i) {
    const HistoryFile& before = files[i - 1];
    const HistoryFile& after = files[i];
    ASSERT_GE(before.modified, after.modified);
    if (before.modified == after.modified) {
      ASSERT_LT(std::stoi(before.name), std::stoi(after.name));
    }
  }
  EXPECT_EQ(files.front().modified, 2u);
}

TEST(HistoryFile, SerializedFormHasKeysInOrderAndIntegerNumbers) {
  // The largest 64-bit value must come out digit for digit; passing through a double would round
  // it.
  const HistoryFile file{"a.pptx", "/h/a.pptx", 18446744073709551615ull, 0};
  EXPECT_EQ(serialize_history_file(file).dump(),
            R"({"name":"a.pptx","path":"/h/a.pptx","size":18446744073709551615,"modified":0})");
}

}  // namespace
}  // namespace vx::history
