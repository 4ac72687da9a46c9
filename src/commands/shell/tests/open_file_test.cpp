/*
 * Tests open_file with a recording opener in place of the real launcher, so no application starts.
 * The fixture lays out one file and one folder, notes each path that reaches the opener and
 * returns the answer the test has set.
 */
#include "commands/shell/open_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "support/temp_files.hpp"

namespace vx::shell {
namespace {

namespace fs = std::filesystem;

struct OpenFile : ::testing::Test {
  vx::testing::TempDir temp;
  // Initialised from temp, so temp must stay declared above it.
  fs::path root = temp.path();
  std::vector<std::string> opened;
  Result<void> opener_answer;
  // Reads opener_answer through this at call time, so a test can set a failure after the fixture
  // is built. Left alone, the answer is success.
  Opener opener = [this](const fs::path& path) {
    opened.push_back(path.native());
    return opener_answer;
  };

  void SetUp() override {
    std::ofstream(root / "deck.pptx") << "x";
    fs::create_directory(root / "History");
  }
};

TEST_F(OpenFile, PathWithoutMetadataLaunchesNothing) {
  // The link itself exists but its target does not, so the metadata lookup has to follow links to
  // fail here.
  fs::create_symlink(root / "nowhere", root / "dangling.pptx");
  // Cut at its NUL, the last path would name the file that exists.
  const std::string with_nul = (root / "deck.pptx").string() + std::string(1, '\0') + ".desktop";
  for (const std::string& path : {(root / "missing.pptx").string(), (root / "dangling.pptx").string(),
                                  (root / "deck.pptx" / "below").string(), std::string(), with_nul}) {
    auto result = open_file(path, opener);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().message, "File not found: " + path);
  }
  EXPECT_TRUE(opened.empty());
}

TEST_F(OpenFile, FilesAndFoldersGoToTheOpenerExactlyAsGiven) {
  // The doubled slash and the "." and ".." steps must arrive unchanged, which rules out
  // normalising the path on the way.
  const std::vector<std::string> paths = {(root / "deck.pptx").string(), (root / "History").string(),
                                          root.string() + "//History/./../deck.pptx"};
  for (const std::string& path : paths) {
    auto result = open_file(path, opener);
    EXPECT_TRUE(result) << result.error().message;
  }
  EXPECT_EQ(opened, paths);
}

TEST_F(OpenFile, OpenerFailureIsReportedWithItsText) {
  opener_answer = fail("No application is registered as handling this file");
  auto result = open_file((root / "deck.pptx").string(), opener);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Failed to open file: No application is registered as handling this file");
}

}  // namespace
}  // namespace vx::shell
