/*
 * Runs resolve_history_dir against real temporary folders, with a fake app handle supplying the
 * app data directory. The tests take its two routes in turn, the default folder and a chosen one,
 * and then pin the error text that each route gives when it fails.
 */
#include "commands/history/history_dir.hpp"

#include <gtest/gtest.h>

#include "support/fake_app_handle.hpp"
#include "temp_dir.hpp"

namespace vx::history {
namespace {

using test_files::TempDir;
using vx::testing::FakeAppHandle;

TEST(HistoryDir, NoChoiceMeansHistoryInTheAppDataDirectoryCreatedOnFirstUse) {
  using Choice = std::optional<std::string>;
  // An absent value, an empty string and pure whitespace all count as no choice. The bytes E3 80
  // 80 are U+3000, the ideographic space, so trimming has to cover more than ASCII.
  for (const Choice& choice : {Choice{}, Choice{""}, Choice{" \t\xE3\x80\x80\n"}}) {
    TempDir app_data;
    FakeAppHandle handle(app_data / "com.vellumorix.desktop.beta");

    auto dir = resolve_history_dir(handle, choice);
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, app_data / "com.vellumorix.desktop.beta" / "History");
    EXPECT_TRUE(std::filesystem::is_directory(*dir));
  }
}

TEST(HistoryDir, ChosenFolderIsTrimmedAndCreatedWithItsParents) {
  TempDir root;
  FakeAppHandle handle(root / "appdata");
  const auto chosen = root / "a" / "b c" / "History";

  auto dir = resolve_history_dir(handle, "  " + chosen.string() + "\n ");
  ASSERT_TRUE(dir) << dir.error().message;
  EXPECT_EQ(*dir, chosen);
  EXPECT_TRUE(std::filesystem::is_directory(chosen));
  EXPECT_FALSE(std::filesystem::exists(root / "appdata")) << "a chosen folder does not touch the default";

  // The folder exists by now, and finding it already there must count as success.
  auto again = resolve_history_dir(handle, chosen.string());
  ASSERT_TRUE(again) << again.error().message;
}

TEST(HistoryDir, Failures) {
  TempDir root;
  test_files::write_file(root / "file", "x");

  // Built without a path, this handle has no app data directory to give, so only the default route
  // depends on it and fails.
  FakeAppHandle unresolvable;
  auto no_app_data = resolve_history_dir(unresolvable, "   ");
  ASSERT_FALSE(no_app_data);
  EXPECT_EQ(no_app_data.error().message, "Unable to resolve app data directory: unknown path");

  auto chosen = resolve_history_dir(unresolvable, (root / "given").string());
  EXPECT_TRUE(chosen) << "a chosen folder needs no app data directory";

  FakeAppHandle handle(root / "appdata");
  // A regular file blocks creation both as the folder itself and as a parent of it.
  for (const auto& path : {root / "file", root / "file" / "below"}) {
    auto dir = resolve_history_dir(handle, path.string());
    ASSERT_FALSE(dir) << path;
    EXPECT_TRUE(dir.error().message.starts_with("Unable to create history directory " + path.string() + ": "))
        << dir.error().message;
    EXPECT_TRUE(dir.error().message.ends_with(")")) << dir.error().message;
  }
}

}  // namespace
}  // namespace vx::history
