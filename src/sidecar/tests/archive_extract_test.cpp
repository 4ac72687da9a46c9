/*
 * Exercises extract_archive on small archives in a temporary folder, most of them packed with the
 * system tar. The fixture lays out two source trees, one under python and one under a/b; a test
 * unpacks one root to a destination and then looks at what is on disk. Two things are pinned
 * throughout: the destination is either replaced whole or left as it was, and errors carry exact
 * texts. A helper class makes a folder's entries undeletable for the test that needs a deletion to
 * fail.
 */
#include "sidecar/download/archive_extract.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "host/child_process.hpp"
#include "support/temp_files.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Packs `top` (a path under `source`) into an archive with the system tar.
fs::path make_archive(const fs::path& source, const std::string& top, const fs::path& archive, bool gzip) {
  // With -C tar changes to the source folder first, so entry names begin with `top` and not with
  // the temporary path.
  auto run = host::run_and_capture(
      host::ChildSpec{.program = "tar", .args = {gzip ? "-czf" : "-cf", archive.string(), "-C", source.string(), top}});
  // A failed tar is recorded but does not stop the test here: ASSERT macros need a function that
  // returns void.
  EXPECT_TRUE(run.ok() && run->status.success());
  return archive;
}

class ExtractArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(temp_ / "src" / "python" / "bin" / "python3", "interpreter");
    testing::write_file(temp_ / "src" / "a" / "b" / "inference.yml", "model");
  }
  TempDir temp_;
};

TEST_F(ExtractArchiveTest, RootReplacesTheDestination) {
  fs::path archive = make_archive(temp_ / "src", "python", temp_ / "runtime.tar.gz", true);
  fs::path destination = temp_ / "data" / "python-runtime" / "3.12.13-20260414";
  // No archive holds stale.txt, so its absence later shows that the old folder was replaced and
  // not merged into.
  testing::write_file(destination / "stale.txt", "old");

  ASSERT_TRUE(extract_archive(archive, "python", destination, true).ok());
  EXPECT_EQ(testing::read_file(destination / "bin" / "python3"), "interpreter");
  EXPECT_FALSE(fs::exists(destination / "stale.txt"));
  EXPECT_FALSE(fs::exists(destination / "python"));
  EXPECT_FALSE(fs::exists(destination.parent_path() / ".extract-python"));
  EXPECT_TRUE(fs::exists(archive));
}

TEST_F(ExtractArchiveTest, NestedRootOfAPlainTar) {
  fs::path archive = make_archive(temp_ / "src", "a", temp_ / "model.tar", false);
  fs::path destination = temp_ / "models" / "PP-OCRv5_server_det";
  // Left over from an interrupted run; it must not get in the way.
  testing::write_file(temp_ / "models" / ".extract-a-b" / "junk", "x");

  ASSERT_TRUE(extract_archive(archive, "a/b", destination, false).ok());
  EXPECT_EQ(testing::read_file(destination / "inference.yml"), "model");
  // The slash of the root a/b appears as a dash in the name of the staging folder, which sits
  // beside the destination.
  EXPECT_FALSE(fs::exists(temp_ / "models" / ".extract-a-b"));
}

TEST_F(ExtractArchiveTest, MissingRootLeavesTheTemporaryFolder) {
  fs::path archive = make_archive(temp_ / "src", "a", temp_ / "other.tar.gz", true);
  auto result = extract_archive(archive, "python", temp_ / "runtime", true);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Archive " + archive.string() + " did not contain expected root python");
  // On this failure the unpacked files stay in the staging folder, and the destination is not
  // created.
  EXPECT_TRUE(fs::exists(temp_ / ".extract-python" / "a"));
  EXPECT_FALSE(fs::exists(temp_ / "runtime"));
}

TEST_F(ExtractArchiveTest, RootThatIsNotARealFolderIsRefusedAndTheOldInstallStays) {
  // Outside the app's folders: what a link in the archive would point the install at.
  testing::write_file(temp_ / "outside" / "b" / "inference.yml", "not ours");
  // `pack` fills the folder that is then archived; `root` is what extract_archive is asked to find
  // in it.
  struct Case {
    const char* name;
    std::function<void(const fs::path& staging)> pack;
    std::string root;
  };
  const Case cases[] = {
      {"top folder is a link",
       [&](const fs::path& s) { fs::create_directory_symlink(temp_ / "outside", s / "python"); }, "python"},
      {"top folder is a file", [&](const fs::path& s) { testing::write_file(s / "python", "a file"); }, "python"},
      {"a folder on the way is a link",
       [&](const fs::path& s) { fs::create_directory_symlink(temp_ / "outside", s / "a"); }, "a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path staging = temp_ / "staging";
    fs::remove_all(staging);
    fs::create_directories(staging);
    c.pack(staging);
    // Only the first component of the root is packed: for a/b that is a, here a link, which tar
    // stores as a link and not as the folder behind it.
    std::string top = fs::path(c.root).begin()->string();
    fs::path archive = make_archive(staging, top, temp_ / "crafted.tar.gz", true);
    fs::path destination = temp_ / "data" / "install";
    fs::remove_all(destination);
    testing::write_file(destination / "bin" / "python3", "old interpreter");

    auto result = extract_archive(archive, c.root, destination, true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "Archive " + archive.string() + " did not contain expected root " + c.root);
    // Had the link itself been moved into place, the destination would now be a symlink leading
    // outside the app's folders.
    EXPECT_FALSE(fs::is_symlink(destination));
    EXPECT_EQ(testing::read_file(destination / "bin" / "python3"), "old interpreter");
    EXPECT_EQ(testing::read_file(temp_ / "outside" / "b" / "inference.yml"), "not ours");
  }
}

// Keeps the entries of a folder from being deleted while it lives: through its permissions, or
// through the immutable attribute where permissions do not bind (root).
class UndeletableEntries {
 public:
  // Takes the owner's write permission from `folder` and tries to create a probe file there. If
  // that still works, permissions do not bind, so the probe is deleted and chattr +i is tried;
  // works() is false when neither means holds. `tree` is the wider folder the destructor searches,
  // because `folder` may have been renamed within it by then.
  UndeletableEntries(const fs::path& folder, fs::path tree) : tree_(std::move(tree)) {
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
    fs::path probe = folder / ".probe";
    if (!std::ofstream(probe)) {
      works_ = true;
      return;
    }
    fs::remove(probe);
    immutable_ = chattr({"+i", folder.string()});
    works_ = immutable_;
  }
  // Undoes both means so that the tree can be deleted again. The attribute goes first, because the
  // permissions of an immutable folder cannot be changed.
  ~UndeletableEntries() {
    if (immutable_) chattr({"-R", "-i", tree_.string()});
    for (const auto& entry : fs::recursive_directory_iterator(tree_)) {
      if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
  }
  bool works() const { return works_; }

 private:
  static bool chattr(std::vector<std::string> args) {
    auto run = host::run_and_capture(host::ChildSpec{.program = "chattr", .args = std::move(args)});
    return run && run->status.success();
  }
  fs::path tree_;
  bool immutable_ = false;
  bool works_ = false;
};

TEST_F(ExtractArchiveTest, DestinationThatCannotBeDeletedWhollyIsStillReplacedWhole) {
  testing::write_file(temp_ / "src" / "python" / "lib" / "os.py", "new library");
  fs::path archive = make_archive(temp_ / "src", "python", temp_ / "runtime.tar.gz", true);
  fs::path destination = temp_ / "data" / "runtime";
  testing::write_file(destination / "bin" / "python3", "old interpreter");
  testing::write_file(destination / "lib" / "os.py", "old library");
  // Only the entries of bin are stuck; the runtime folder above it can still be renamed. As a
  // local, this object is destroyed before the fixture's temp_, so the restrictions are lifted
  // first.
  UndeletableEntries stuck(destination / "bin", temp_ / "data");
  if (!stuck.works()) GTEST_SKIP() << "no way to make a folder's entries undeletable here";

  // Deleting the old runtime in place would stop half-way and leave its interpreter beside no
  // library: a runtime that looks installed but is not.
  ASSERT_TRUE(extract_archive(archive, "python", destination, true).ok());
  EXPECT_EQ(testing::read_file(destination / "bin" / "python3"), "interpreter");
  EXPECT_EQ(testing::read_file(destination / "lib" / "os.py"), "new library");
}

TEST_F(ExtractArchiveTest, FailedExtractionLeavesTheOldDestinationWhole) {
  fs::path archive = make_archive(temp_ / "src", "python", temp_ / "runtime.tar.gz", true);
  std::string bytes = testing::read_file(archive);
  // An archive cut in half begins like a valid one and then breaks off, unlike the plain garbage
  // used in the Failures test.
  testing::write_file(archive, bytes.substr(0, bytes.size() / 2));
  fs::path destination = temp_ / "data" / "runtime";
  testing::write_file(destination / "bin" / "python3", "old interpreter");

  ASSERT_FALSE(extract_archive(archive, "python", destination, true).ok());
  EXPECT_EQ(testing::read_file(destination / "bin" / "python3"), "old interpreter");
}

TEST_F(ExtractArchiveTest, Failures) {
  testing::write_file(temp_ / "garbage.tar.gz", "this is not an archive");
  // A regular file where a parent folder is needed makes the creation fail with ENOTDIR, which is
  // 20 on Linux.
  testing::write_file(temp_ / "file", "");
  struct Case {
    fs::path archive;
    fs::path destination;
    std::string error;
  };
  // The last two cases use the garbage archive too, yet the error names the destination: it is
  // dealt with before the archive is unpacked.
  const Case cases[] = {
      {temp_ / "garbage.tar.gz", temp_ / "out", "Failed to extract " + (temp_ / "garbage.tar.gz").string()},
      {temp_ / "missing.tar.gz", temp_ / "out", "Failed to extract " + (temp_ / "missing.tar.gz").string()},
      {temp_ / "garbage.tar.gz", "/", "Invalid destination /"},
      {temp_ / "garbage.tar.gz", temp_ / "file" / "sub" / "out",
       "Failed to create " + (temp_ / "file" / "sub").string() + ": Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    auto result = extract_archive(c.archive, "python", c.destination, true);
    ASSERT_FALSE(result.ok()) << c.error;
    EXPECT_EQ(result.error().message, c.error);
  }
}

}  // namespace
}  // namespace vx::sidecar
