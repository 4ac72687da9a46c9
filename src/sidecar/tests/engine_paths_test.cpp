/*
 * Checks where the app keeps its files and how it finds the folder that holds server.py. The
 * layout helpers join fixed names onto the data directory given by the app handle, so those tests
 * need no real folders. The search depends on what exists, so its test builds a temporary tree and
 * moves the working directory into it.
 */
#include "sidecar/state/engine_paths.hpp"

#include <gtest/gtest.h>

#include "support/fake_app_handle.hpp"
#include "support/temp_files.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::FakeAppHandle;
using testing::TempDir;
using testing::WorkingDirectory;

TEST(EnginePaths, LayoutUnderTheAppDataDirectory) {
  FakeAppHandle app("/data/com.vellumorix.desktop.beta");
  const fs::path d = "/data/com.vellumorix.desktop.beta";
  EXPECT_EQ(downloads_dir(app), d / "downloads");
  EXPECT_EQ(manifests_dir(app), d / "manifests");
  EXPECT_EQ(ocr_models_dir(app), d / "models" / "ocr");
  EXPECT_EQ(paddle_model_dir(app, "PP-OCRv5_server_det"), d / "models" / "ocr" / "PP-OCRv5_server_det");
  EXPECT_EQ(rapid_model_path(app, "ch_PP-OCRv5_det_mobile.onnx"),
            d / "models" / "ocr" / "rapid-ppocrv5-mobile" / "ch_PP-OCRv5_det_mobile.onnx");
  EXPECT_EQ(lama_model_path(app), d / "models" / "big-lama.pt");
  EXPECT_EQ(paddlex_cache_dir(app), d / "paddlex-cache");
  EXPECT_EQ(hf_cache_dir(app), d / "hf-cache");
  // The same 3.12.13 and 20260414 appear in the runtime archive URL expected by the download rules
  // tests, so another runtime changes both expectations.
  EXPECT_EQ(python_runtime_dir(app), d / "python-runtime" / "3.12.13-20260414");
  EXPECT_EQ(venv_dir(app), d / "ocr-venv");
}

TEST(EnginePaths, UnresolvableAppDataDirectoryGivesRelativePaths) {
  FakeAppHandle app;
  // Paths compare element by element, so the leading "." is part of the expected value.
  EXPECT_EQ(venv_dir(app), fs::path(".") / "ocr-venv");
  EXPECT_EQ(manifests_dir(app), fs::path(".") / "manifests");
  EXPECT_EQ(python_runtime_dir(app), fs::path(".") / "python-runtime" / "3.12.13-20260414");
}

TEST(EnginePaths, InterpretersWhereCPythonPutsThemOnLinux) {
  EXPECT_EQ(runtime_python_path("/rt"), fs::path("/rt/bin/python3"));
  EXPECT_EQ(venv_python_path("/venv"), fs::path("/venv/bin/python"));
}

TEST(SidecarDir, CandidatesInOrder) {
  TempDir temp;
  fs::path resources = temp / "resources";
  fs::path work = temp / "app" / "work";
  // Both folders start without server.py, so a search that settled for the folder alone would fail
  // the first check. Files are then added from the lowest priority to the highest, and each
  // newcomer has to win over those already there.
  fs::create_directories(resources / "sidecar");
  fs::create_directories(work / "sidecar");
  WorkingDirectory cwd(work);
  // Read back instead of reusing the temporary path, which may contain a symlink that the system
  // resolves.
  const fs::path cwd_path = fs::current_path();
  FakeAppHandle app("/data");
  app.set_resource_dir(resources);

  // Nothing anywhere: the relative fallback.
  EXPECT_EQ(sidecar_dir(app), fs::path("sidecar"));

  // Only beside the working directory's parent: that candidate, as it was joined.
  testing::write_file(temp / "app" / "sidecar" / "server.py", "");
  // The ".." stays in the result; a normalized path would not compare equal.
  EXPECT_EQ(sidecar_dir(app), cwd_path / "../sidecar");

  // The working directory's own folder beats its parent's.
  testing::write_file(work / "sidecar" / "server.py", "");
  EXPECT_EQ(sidecar_dir(app), cwd_path / "sidecar");

  // A folder named "server.py" counts, and the resource directory comes first.
  fs::create_directories(resources / "sidecar" / "server.py");
  EXPECT_EQ(sidecar_dir(app), resources / "sidecar");
  // The model file is not created here: its path is just built under the folder found.
  EXPECT_EQ(bundled_rapid_model_path(app, "a.onnx"),
            resources / "sidecar" / "models" / "rapid-ppocrv5-mobile" / "a.onnx");
}

TEST(SidecarDir, EmptyCandidateListFindsNothing) { EXPECT_FALSE(find_server_dir({}).has_value()); }

TEST(FileHasSize, ExactLengthOnly) {
  TempDir temp;
  testing::write_file(temp / "f", "12345");
  fs::create_symlink(temp / "f", temp / "link");
  EXPECT_TRUE(file_has_size(temp / "f", 5));
  // The link is followed, so the 5 bytes of its target count.
  EXPECT_TRUE(file_has_size(temp / "link", 5));
  EXPECT_FALSE(file_has_size(temp / "f", 4));
  EXPECT_FALSE(file_has_size(temp / "f", 6));
  // A missing file must not pass for an empty one.
  EXPECT_FALSE(file_has_size(temp / "missing", 0));
}

}  // namespace
}  // namespace vx::sidecar
