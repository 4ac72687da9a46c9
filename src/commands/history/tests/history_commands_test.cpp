/*
 * Runs the history commands on real folders under a temporary root, with a fake app handle and a
 * fixed clock so that file names are known in advance. The fixture provides a source presentation
 * and an empty history folder; the tests add names, times or faults and check the returned records
 * as well as what is on disk. Listing errors come from a wrapper around the real folder reader,
 * and a copy that breaks off comes from a limit on file size.
 */
#include "commands/history/history_commands.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "support/fake_app_handle.hpp"
#include "support/file_size_limit_posix.hpp"
#include "temp_dir.hpp"

namespace vx::history {
namespace {

using test_files::read_file;
using test_files::set_modified_ms;
using test_files::TempDir;
using test_files::write_file;
using vx::testing::FakeAppHandle;
namespace fs = std::filesystem;

constexpr std::uint64_t kNow = 1700000000123;

// Gives the same instant on every call, so repeated saves compete for one name.
Clock fixed_clock(std::int64_t ms) {
  return [ms] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)); };
}

std::vector<std::string> names_of(const std::vector<HistoryFile>& files) {
  std::vector<std::string> names;
  for (const HistoryFile& file : files) names.push_back(file.name);
  return names;
}

struct HistoryCommands : ::testing::Test {
  // Must stay the first member: members are initialised in order of declaration, and the ones
  // below build their paths from it.
  TempDir root;
  FakeAppHandle handle{root / "appdata"};
  fs::path history = root / "history";
  fs::path source = root / "cache" / "desktop-beta-1.pptx";

  void SetUp() override {
    // The app data folder is left out on purpose of the set-up, so a test can tell whether a
    // command created it.
    fs::create_directories(history);
    fs::create_directories(source.parent_path());
    write_file(source, "presentation bytes");
  }
  Result<HistoryFile> save(const std::string& kind = "images", std::int64_t now = kNow) {
    // Passes the fixture's folder as the chosen one, so the default folder plays no part.
    return save_history_file(handle, source.string(), history.string(), kind, fixed_clock(now));
  }
};

// Three names are left out: one with another extension, one whose only dot starts it, and one
// where pptx is not the last extension. The folder stays in the list because only its name is
// looked at.
TEST_F(HistoryCommands, ListKeepsPptxEntriesOfAnyCaseNewestFirst) {
  write_file(history / "b.pptx", "bb");
  write_file(history / "A.PPTX", "aaa");
  write_file(history / "notes.txt", "n");
  write_file(history / ".pptx", "hidden");
  write_file(history / "deck.pptx.bak", "bak");
  fs::create_directory(history / "folder.pptx");
  // The times do not follow the order of creation, so a list in creation order would fail.
  set_modified_ms(history / "b.pptx", 2000);
  set_modified_ms(history / "A.PPTX", 3000);
  set_modified_ms(history / "folder.pptx", 1000);

  auto files = list_history_files(handle, history.string());
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(names_of(*files), (std::vector<std::string>{"A.PPTX", "b.pptx", "folder.pptx"}));
  EXPECT_EQ(files->at(0), (HistoryFile{"A.PPTX", (history / "A.PPTX").string(), 3, 3000}));
  EXPECT_EQ(files->at(1).size, 2u);
  // The folder's size is not compared, as it depends on the file system.
  EXPECT_EQ(files->at(2).modified, 1000u);
}

TEST_F(HistoryCommands, ListKeepsTheFolderOrderForEqualTimes) {
  // Five files share one time and are created out of alphabetical order, so a sort that fell back
  // on names would show.
  for (const char* name : {"e.pptx", "c.pptx", "a.pptx", "d.pptx", "b.pptx", "new.pptx"}) {
    write_file(history / name, name);
    set_modified_ms(history / name, std::string(name) == "new.pptx" ? 9000 : 5000);
  }
  std::vector<std::string> expected = {"new.pptx"};
  // The system's order is not specified, so the expected one is read from the folder itself, which
  // does not change before the list is made.
  for (const auto& entry : fs::directory_iterator(history)) {
    if (entry.path().filename() != "new.pptx") expected.push_back(entry.path().filename());
  }

  auto files = list_history_files(handle, history.string());
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(names_of(*files), expected);
}

TEST_F(HistoryCommands, ListOfTheDefaultFolderCreatesItEmpty) {
  auto files = list_history_files(handle, std::nullopt);
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_TRUE(files->empty());
  // Resolving the folder creates it before the listing opens it; otherwise the first listing would
  // fail.
  EXPECT_TRUE(fs::is_directory(root / "appdata" / "History"));
}

TEST_F(HistoryCommands, ListFailsWholeWhenOneEntryCannotBeInspected) {
  write_file(history / "good.pptx", "x");
  // The link passes the filter by its name, but reading its metadata follows it to a target that
  // does not exist.
  fs::create_symlink(root / "nowhere", history / "dangling.pptx");

  auto files = list_history_files(handle, history.string());
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message, "Unable to inspect history file " + (history / "dangling.pptx").string() +
                                       ": No such file or directory (os error 2)");
}

// A listing of the real folder that fails as the system can: when the folder is opened, or on the
// entry after `good_entries` were read.
FolderReader failing_reader(std::optional<std::size_t> good_entries, int error) {
  return [good_entries, error](const fs::path& folder) -> Result<NextFolderEntry> {
    // Built once and copied into the step function, so a failed open and a failed entry carry the
    // same kind, code and text.
    const Error failure = os_error(std::error_code(error, std::system_category()));
    if (!good_entries) return failure;
    auto real = read_folder(folder);
    if (!real) return real.error();
    return NextFolderEntry([next = *real, left = *good_entries, failure]() mutable -> Result<std::optional<fs::path>> {
      // With one good entry, the first call takes a real step and leaves 0, and the second call
      // fails.
      if (left == 0) return failure;
      --left;
      return next();
    });
  };
}

TEST_F(HistoryCommands, ListFailsWholeWhenTheFolderOrAnEntryCannotBeRead) {
  write_file(history / "a.pptx", "a");
  write_file(history / "b.pptx", "b");

  auto folder = list_history_files(handle, history.string(), failing_reader(std::nullopt, EACCES));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message,
            "Unable to read history directory " + history.string() + ": Permission denied (os error 13)");
  // The added context changes the message only; the kind stays readable for callers.
  EXPECT_EQ(folder.error().kind, ErrorKind::PermissionDenied);

  // Whichever file comes first is read, then the second step fails, and the record already
  // gathered is not returned.
  auto entry = list_history_files(handle, history.string(), failing_reader(1, EIO));
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().message, "Unable to read history entry: Input/output error (os error 5)");
  EXPECT_EQ(entry.error().os_code, EIO);

  // The same listing read through to its end gives the whole list.
  auto whole = list_history_files(handle, history.string(), failing_reader(3, EIO));
  // Two files and the end take three steps, so the failure waiting at the fourth is never reached.
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->size(), 2u);
}

TEST_F(HistoryCommands, SavesInOneMillisecondGetCountersAndKeepEachOther) {
  std::vector<std::string> names;
  for (const char* content : {"first", "second", "third"}) {
    // Fresh content for each save shows afterwards which save filled which file.
    write_file(source, content);
    auto saved = save();
    ASSERT_TRUE(saved) << saved.error().message;
    auto inspected = inspect_history_file(saved->path);
    ASSERT_TRUE(inspected);
    // The returned record equals one read from disk later, so it describes the file under its
    // final name.
    EXPECT_EQ(*saved, *inspected);
    names.push_back(saved->name);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"vellumorix-images-1700000000123.pptx", "vellumorix-images-1700000000123-1.pptx",
                                      "vellumorix-images-1700000000123-2.pptx"}));
  EXPECT_EQ(read_file(history / names[0]), "first");
  EXPECT_EQ(read_file(history / names[1]), "second");
  EXPECT_EQ(read_file(history / names[2]), "third");
  EXPECT_EQ(read_file(source), "third") << "the source stays in place";
}

TEST_F(HistoryCommands, SaveUsesTheSanitisedKindAndTheDefaultFolder) {
  // The space and the exclamation mark are dropped from the kind, and counter 0 adds nothing to
  // the name.
  auto saved = save_history_file(handle, source.string(), std::nullopt, "my deck!", fixed_clock(42));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->path, (root / "appdata" / "History" / "vellumorix-mydeck-42.pptx").string());
  EXPECT_EQ(saved->size, read_file(source).size());
}

TEST_F(HistoryCommands, SaveNeverReplacesOrWritesThroughWhatIsThere) {
  // Taken names: a folder, then a dangling link, which looks free until the exclusive create.
  fs::create_directory(history / "vellumorix-pdf-7.pptx");
  fs::create_symlink(root / "link-target", history / "vellumorix-pdf-7-1.pptx");
  write_file(history / "vellumorix-pdf-7-2.pptx", "someone else's");

  // The check skips the folder at counter 0 and takes the link at 1 for free. The move then
  // reports the name as existing, the search goes on past the file at 2, and the copy lands at 3.
  auto saved = save("pdf", 7);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->name, "vellumorix-pdf-7-3.pptx");
  // Writing through the link would have created its target.
  EXPECT_FALSE(fs::exists(root / "link-target"));
  EXPECT_TRUE(fs::is_symlink(history / "vellumorix-pdf-7-1.pptx"));
  EXPECT_EQ(read_file(history / "vellumorix-pdf-7-2.pptx"), "someone else's");
  EXPECT_EQ(read_file(history / "vellumorix-pdf-7-3.pptx"), "presentation bytes");
}

TEST_F(HistoryCommands, CopyThatFailsPartWayLeavesNothingToList) {
  // At 1 MiB the source is well over the 100 KiB limit, so the copy starts and then breaks off.
  write_file(source, std::string(1 << 20, 'x'));
  // Declared outside the block so the result outlives the limit, which must be gone before the
  // checks run.
  Result<HistoryFile> saved = fail("not saved");
  {
    vx::testing::FileSizeLimit limit(100 * 1024);
    ASSERT_TRUE(limit.active());
    saved = save("images", 99);
  }

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "Unable to save history file " + (history / "vellumorix-images-99.pptx").string() +
                                       ": File too large (os error 27)");
  EXPECT_EQ(saved.error().kind, ErrorKind::Io);
  // Hidden files count here too, so the staging file must have been removed as well.
  EXPECT_TRUE(fs::is_empty(history));
}

// The cases follow the order of the steps in a save only loosely, but each one stops at a
// different point: source, clock, copy, folder creation and app data lookup.
TEST_F(HistoryCommands, SaveFailures) {
  const fs::path missing = root / "cache" / "missing.pptx";
  auto not_found = save_history_file(handle, missing.string(), std::nullopt, "images", fixed_clock(kNow));
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().message, "Generated file not found: " + missing.string());
  auto not_found_chosen =
      save_history_file(handle, missing.string(), (root / "chosen").string(), "pdf", fixed_clock(1));
  ASSERT_FALSE(not_found_chosen);
  EXPECT_FALSE(fs::exists(root / "appdata")) << "a missing source creates no folder";
  EXPECT_FALSE(fs::exists(root / "chosen")) << "a missing source creates no folder";

  // One millisecond before the epoch is enough to be refused, before any name is built.
  auto early_clock = save("images", -1);
  ASSERT_FALSE(early_clock);
  EXPECT_TRUE(early_clock.error().message.starts_with("System time error: ")) << early_clock.error().message;

  // A folder has metadata and so passes the source check; it fails only when its bytes are to be
  // copied.
  auto folder_source = save_history_file(handle, history.string(), history.string(), "images", fixed_clock(5));
  ASSERT_FALSE(folder_source);
  EXPECT_EQ(folder_source.error().message, "Unable to save history file " +
                                               (history / "vellumorix-images-5.pptx").string() +
                                               ": Is a directory (os error 21)");

  // The source file doubles as the history folder, so the folder cannot be created.
  auto file_as_folder = save_history_file(handle, source.string(), source.string(), "images", fixed_clock(5));
  ASSERT_FALSE(file_as_folder);
  EXPECT_TRUE(
      file_as_folder.error().message.starts_with("Unable to create history directory " + source.string() + ": "));

  // Made without a path, this handle has no app data directory to give, which matters because no
  // folder is chosen.
  FakeAppHandle unresolvable;
  auto no_app_data = save_history_file(unresolvable, source.string(), std::nullopt, "images", fixed_clock(5));
  ASSERT_FALSE(no_app_data);
  EXPECT_EQ(no_app_data.error().message, "Unable to resolve app data directory: unknown path");

  // None of the failed saves above left a file behind, neither a presentation nor a hidden staging
  // copy.
  EXPECT_TRUE(fs::is_empty(history));
}

}  // namespace
}  // namespace vx::history
