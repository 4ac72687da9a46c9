/*
 * Drives the installation of the PaddleOCR server engine from start to end: packages through pip,
 * two model archives fetched from a loopback server and unpacked, then a probe of the result. A
 * scripted Python records each invocation, and the app handle collects progress events, so the
 * tests can tell which steps ran, in which order and with which arguments. Each test lays out an
 * installation, damages or removes the parts it is about, calls ensure(), and compares events,
 * requests and files on disk.
 */
#include "sidecar/provisioning/paddle_engine.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "host/child_process.hpp"
#include "provisioning_fixture.hpp"
#include "sidecar/support/sha256_stream.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::Progress;
using testing::read_file;
using testing::write_file;

// The folder is the name of the installed model directory. The root is both the top folder inside
// the tar and the base of the tar's file name, so installing also means a change of name.
struct ServerArchive {
  std::string folder;
  std::string root;
  std::uint64_t size;
};

// Test archives are given exactly these sizes. The first-install test also tells the download
// events of the two models apart by size, so the two numbers must differ.
const ServerArchive kDet{"PP-OCRv5_server_det", "PP-OCRv5_server_det_infer", 88'340'480};
const ServerArchive kRec{"PP-OCRv5_server_rec", "PP-OCRv5_server_rec_infer", 84'869'120};

std::string url_path(const ServerArchive& archive) {
  return "/paddlex/official_inference_model/paddle3.0.0/" + archive.root + ".tar";
}

// A plain tar with the archive's top folder holding the model files, padded with zeros to the real
// archive's exact size (tar's own padding is zeros too).
void write_archive(const fs::path& file, const ServerArchive& archive, bool with_yml = true) {
  // Staging beside the target also makes sure that the target's folder exists before tar writes
  // there.
  fs::path staging = file.parent_path() / (archive.root + ".staging");
  write_file(staging / archive.root / "inference.pdiparams", "weights of " + archive.folder);
  if (with_yml) write_file(staging / archive.root / "inference.yml", "model: " + archive.folder);
  // With -C the entries are stored relative to the staging folder, so the archive's root is its
  // only top folder.
  auto tar = host::run_and_capture(
      host::ChildSpec{.program = "tar", .args = {"-cf", file.string(), "-C", staging.string(), archive.root}});
  // A failed assertion leaves only this helper; the calling test runs on.
  ASSERT_TRUE(tar && tar->status.success());
  fs::remove_all(staging);
  // Must follow tar, which would otherwise write the file anew at its own, much smaller size.
  // Growing a file this way fills it with zeros.
  fs::resize_file(file, archive.size);
}

class PaddleEngineTest : public testing::ProvisioningTest {
 protected:
  fs::path model_dir(const ServerArchive& archive) const { return app_data / "models" / "ocr" / archive.folder; }
  // Where an archive is kept between download and unpacking. Tests place a file here to stand for
  // one left by an earlier run.
  fs::path downloaded(const ServerArchive& archive) const { return app_data / "downloads" / (archive.root + ".tar"); }

  void serve(const ServerArchive& archive, bool with_yml = true) {
    fs::path file = temp / "served" / (archive.root + ".tar");
    write_archive(file, archive, with_yml);
    // The whole archive is held in memory and shared with the handler, so the file on disk is no
    // longer needed once this returns.
    server.serve_bytes(url_path(archive), std::make_shared<const std::string>(read_file(file)));
  }

  Result<void> ensure() { return ensure_paddle_server_models(app, *engine, venv_python); }

  // The manifest is compared byte for byte, so key order, the absence of blanks and the closing
  // line feed all count.
  std::string deps_manifest() const {
    return R"({"python":")" + venv_python.string() +
           R"(","requirements":"paddle","version":"paddleocr-server-20260501"})" + "\n";
  }
};

TEST_F(PaddleEngineTest, FirstInstallRunsPipFetchesAndUnpacksBothModelsThenProbes) {
  // Without the paddle option the packages and models are still missing, so all the steps have to
  // run.
  testing::lay_out_finished_installation(python, app_data);
  serve(kDet);
  serve(kRec);

  auto ensured = ensure();
  ASSERT_TRUE(ensured.ok()) << ensured.error().message;
  // The downloading events are left out here and checked by range below. The percentage belongs to
  // its step: "models" reaches 100 before "paddle" goes on at 88.
  EXPECT_EQ(progress(false), (std::vector<Progress>{
                                 {"paddle", 5, "running", "Preparing PaddleOCR server engine..."},
                                 {"paddle", 10, "running", "Installing PaddleOCR server engine..."},
                                 {"paddle", 45, "running", "Installing PaddleOCR server engine..."},
                                 {"models", 55, "running", "Preparing PP-OCRv5 server models..."},
                                 {"models", 69, "running", "Installing PP-OCRv5 detection model..."},
                                 {"models", 84, "running", "Installing PP-OCRv5 recognition model..."},
                                 {"models", 100, "ready", "PP-OCRv5 server models are ready"},
                                 {"paddle", 88, "running", "Verifying PaddleOCR server engine..."},
                                 {"paddle", 100, "ready", "PaddleOCR server engine is ready"},
                             }));
  // Each download has its own stretch of the scale, 55 to 68 and 70 to 83, followed by the
  // matching install event at 69 or 84. Only the ends are checked, not the events between them.
  for (const auto& [archive, start, end] : {std::tuple{kDet, 55, 68}, std::tuple{kRec, 70, 83}}) {
    std::vector<int> percents;
    for (const auto& [name, payload] : app->events()) {
      if (payload["state"] == "downloading" && payload["bytes_total"] == archive.size)
        percents.push_back(payload["percent"]);
    }
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), start);
    EXPECT_EQ(percents.back(), end);
    EXPECT_EQ(read_file(model_dir(archive) / "inference.yml"), "model: " + archive.folder);
  }
  // Both the order and the count matter: detection first, and each archive asked for once.
  EXPECT_EQ(requested_paths(), (std::vector<std::string>{url_path(kDet), url_path(kRec)}));

  // The second invocation; one other call to the interpreter comes before pip.
  auto pip = python.invocations()[1];
  ASSERT_EQ(pip.kind, "pip");
  EXPECT_EQ(pip.args, (std::vector<std::string>{"-m", "pip", "install", "--disable-pip-version-check", "--progress-bar",
                                                "off", "paddleocr==3.5.0", "paddlepaddle==3.3.1"}));
  EXPECT_EQ(pip.env["PIP_DISABLE_PIP_VERSION_CHECK"], "1");
  auto probe = python.invocations().back();
  ASSERT_EQ(probe.kind, "paddle-probe");
  // The probe gets the model folders through its environment, so it tests the files just unpacked.
  EXPECT_EQ(probe.env["VELLUMORIX_OCR_DET_MODEL_DIR"], model_dir(kDet).string());
  EXPECT_EQ(probe.env["VELLUMORIX_OCR_REC_MODEL_DIR"], model_dir(kRec).string());
  EXPECT_EQ(probe.env["PADDLE_PDX_CACHE_HOME"], (app_data / "paddlex-cache").string());

  EXPECT_EQ(read_file(manifests / "paddle-deps.json"), deps_manifest());
  EXPECT_EQ(read_file(manifests / "ocr-models.json"),
            R"({"det":")" + model_dir(kDet).string() + R"(","rec":")" + model_dir(kRec).string() + "\"}\n");
  EXPECT_TRUE(paddle_model_dir_complete(*app, kPaddleDetModel));
  EXPECT_TRUE(paddle_model_dir_complete(*app, kPaddleRecModel));
}

TEST_F(PaddleEngineTest, EverythingInPlaceRunsTheImportCheckAndTheProbeOnly) {
  testing::lay_out_finished_installation(python, app_data, {.paddle = true});
  // Removed so that the last check can show that the file is written only when models are
  // unpacked, not whenever they are found complete.
  fs::remove(manifests / "ocr-models.json");

  ASSERT_TRUE(ensure().ok());
  EXPECT_EQ(progress(), (std::vector<Progress>{
                            {"paddle", 5, "running", "Preparing PaddleOCR server engine..."},
                            {"models", 100, "ready", "PP-OCRv5 server models are ready"},
                            {"paddle", 88, "running", "Verifying PaddleOCR server engine..."},
                            {"paddle", 100, "ready", "PaddleOCR server engine is ready"},
                        }));
  EXPECT_EQ(python.count("paddle-import"), 1u);
  EXPECT_EQ(python.count("paddle-probe"), 1u);
  // The import check and the probe make up the whole total, so pip cannot have run.
  EXPECT_EQ(python.invocations().size(), 2u);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(manifests / "ocr-models.json"));
}

TEST_F(PaddleEngineTest, OneIncompleteFolderUnpacksBothArchivesKeptInDownloads) {
  testing::lay_out_finished_installation(python, app_data, {.paddle = true});
  // A kept archive of the right size replaces the download, which is why the request list stays
  // empty.
  write_archive(downloaded(kDet), kDet);
  write_archive(downloaded(kRec), kRec);
  // Only detection is made incomplete, yet recognition is unpacked again too.
  fs::remove(model_dir(kDet) / "inference.yml");
  // This file must be gone afterwards: the model folder is replaced as a whole, not unpacked over.
  write_file(model_dir(kRec) / "stale.txt", "from an older model");

  ASSERT_TRUE(ensure().ok());
  EXPECT_TRUE(server.requests().empty());
  // No bytes are fetched, but each kept archive still reports the end of its download range, 68
  // and 83. Nothing from pip appears, since the packages are in place.
  EXPECT_EQ(progress(), (std::vector<Progress>{
                            {"paddle", 5, "running", "Preparing PaddleOCR server engine..."},
                            {"models", 55, "running", "Preparing PP-OCRv5 server models..."},
                            {"models", 68, "downloading", "Downloading PP-OCRv5 detection model..."},
                            {"models", 69, "running", "Installing PP-OCRv5 detection model..."},
                            {"models", 83, "downloading", "Downloading PP-OCRv5 recognition model..."},
                            {"models", 84, "running", "Installing PP-OCRv5 recognition model..."},
                            {"models", 100, "ready", "PP-OCRv5 server models are ready"},
                            {"paddle", 88, "running", "Verifying PaddleOCR server engine..."},
                            {"paddle", 100, "ready", "PaddleOCR server engine is ready"},
                        }));
  EXPECT_EQ(read_file(model_dir(kDet) / "inference.yml"), "model: " + kDet.folder);
  EXPECT_FALSE(fs::exists(model_dir(kRec) / "stale.txt"));
  EXPECT_TRUE(fs::exists(manifests / "ocr-models.json"));
}

// When pip runs for the packages, and with which arguments.
TEST_F(PaddleEngineTest, PackagesAreInstalledUnlessTheyImportAndTheManifestHasItsTag) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> pip_tail;  // empty: pip does not run
  };
  // Each case breaks one condition for skipping pip: the tag, the import, or the manifest as a
  // whole. The last also ships a requirements file, which takes the place of the pinned package
  // names on the command line.
  const Case cases[] = {
      {"imports, manifest without the tag",
       [&] { write_file(manifests / "paddle-deps.json", R"({"version":"paddleocr-server-20250101"})"); },
       {"paddleocr==3.5.0", "paddlepaddle==3.3.1"}},
      {"manifest with the tag, imports fail",
       [&] { python.install_interpreter(venv_python, "3.12.13", testing::kRapidModules); },
       {"paddleocr==3.5.0", "paddlepaddle==3.3.1"}},
      {"requirements file shipped",
       [&] {
         fs::remove(manifests / "paddle-deps.json");
         write_file(sidecar_folder / "requirements-paddle.txt", "paddleocr==3.5.0\npaddlepaddle==3.3.1\n");
       },
       {"-r", (sidecar_folder / "requirements-paddle.txt").string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order counts: clear what the previous case left, lay out a complete installation, and
    // only then apply the change.
    start_over();
    testing::lay_out_finished_installation(python, app_data, {.paddle = true});
    c.change();

    auto ensured = ensure();
    ASSERT_TRUE(ensured.ok()) << ensured.error().message;
    std::vector<std::string> pip_args = {"-m", "pip", "install", "--disable-pip-version-check", "--progress-bar",
                                         "off"};
    pip_args.insert(pip_args.end(), c.pip_tail.begin(), c.pip_tail.end());
    // Pinning the count first makes sure that the loop below really compares an invocation and
    // does not pass on an empty match.
    ASSERT_EQ(python.count("pip"), 1u);
    for (const auto& invocation : python.invocations()) {
      if (invocation.kind == "pip") {
        EXPECT_EQ(invocation.args, pip_args);
      }
    }
    EXPECT_EQ(read_file(manifests / "paddle-deps.json"), deps_manifest());
    // The event after the start is pip's, and "models" follows its end.
    EXPECT_EQ(progress()[1], (Progress{"paddle", 10, "running", "Installing PaddleOCR server engine..."}));
  }
}

TEST_F(PaddleEngineTest, Failures) {
  std::string stderr_text;
  // 2,500 two-byte characters and the "x" make 5,001 bytes. The last 1,200 begin at offset 3,801,
  // the second byte of an "é", so the cut moves to 3,802 and leaves 1,199 bytes: 599 characters
  // and the "x".
  for (int i = 0; i < 2500; ++i) stderr_text += "é";
  stderr_text += "x";
  std::string tail;  // the last 1,200 bytes start inside an "é": the cut moves to the next character
  for (int i = 0; i < 599; ++i) tail += "é";
  tail += "x";

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
    // Whether ocr-models.json exists afterwards. The first two cases keep the one laid out
    // beforehand; the other two remove it, and a failed unpacking must not write it again.
    bool models_recorded;
    bool rec_archive_left = false;  // the detection archive is never left: without a digest it goes
  };
  const Case cases[] = {
      {"probe fails",
       [&] {
         // The standard output text is there to show that only standard error reaches the message.
         python.script({{"paddle_probe", {{"exit_code", 1}, {"stderr", stderr_text}, {"stdout", "ignored"}}}});
       },
       "PaddleOCR verification failed: " + tail, true},
      {"packages do not import after pip",
       [&] {
         // With the manifest gone and the modules missing pip has to run, and the script then
         // makes it leave paddle out, so the second import check is the one that fails.
         fs::remove(manifests / "paddle-deps.json");
         python.install_interpreter(venv_python, "3.12.13", testing::kRapidModules);
         python.script({{"pip", {{"not_installed", {"paddle"}}}}});
       },
       "PaddleOCR dependency verification failed after install", true},
      {"archive without inference.yml",
       [&] {
         fs::remove_all(model_dir(kDet));
         fs::remove(manifests / "ocr-models.json");
         // The archive unpacks without error but lacks the yml file, so the completeness check has
         // to catch it. The recognition archive stays behind because the run ends first.
         write_archive(downloaded(kDet), kDet, false);
         write_archive(downloaded(kRec), kRec);
       },
       "PP-OCRv5 model files are incomplete after extraction", false, true},
      {"archive of the right size that tar cannot read",
       [&] {
         fs::remove_all(model_dir(kDet));
         fs::remove(manifests / "ocr-models.json");
         // The leading letters are no valid tar header, while the zeros added next bring the file
         // to the expected size. It therefore passes as a finished download and fails only in tar.
         write_file(downloaded(kDet), std::string(4'096, 'x'));
         fs::resize_file(downloaded(kDet), kDet.size);
       },
       "Failed to extract " + downloaded(kDet).string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    testing::lay_out_finished_installation(python, app_data, {.paddle = true});
    c.arrange();
    auto ensured = ensure();
    // Stops the test if the run succeeded, as there would be no error to read below.
    ASSERT_FALSE(ensured.ok());
    EXPECT_EQ(ensured.error().message, c.error);
    EXPECT_EQ(fs::exists(manifests / "ocr-models.json"), c.models_recorded);
    EXPECT_FALSE(fs::exists(downloaded(kDet)));
    EXPECT_EQ(fs::exists(downloaded(kRec)), c.rec_archive_left);
    // A failed run must not finish with the ready event, whatever steps it got through.
    EXPECT_NE(progress().back().message, "PaddleOCR server engine is ready");
  }

  // Warnings on standard error do not fail a probe that exits 0.
  python.script({{"paddle_probe", {{"exit_code", 0}, {"stderr", "DeprecationWarning: ...\n"}}}});
  start_over();
  testing::lay_out_finished_installation(python, app_data, {.paddle = true});
  EXPECT_TRUE(ensure().ok());
}

TEST_F(PaddleEngineTest, ArchiveThatDoesNotMatchItsPinnedDigestIsNeitherUsedNorUnpacked) {
  testing::lay_out_finished_installation(python, app_data, {.paddle = true});
  // Without the model folder an archive is needed, which is what brings the digest check into
  // play.
  fs::remove_all(model_dir(kDet));
  fs::remove(manifests / "ocr-models.json");
  serve(kDet);
  // The archive kept from an earlier run, and the server's, both differ from the pinned one.
  write_archive(downloaded(kDet), kDet);
  // Hashes an unrelated text, so neither the kept archive nor the served one can match, although
  // both have the expected size.
  Sha256Stream digest;
  digest.update("the published archive");
  engine->settings.paddle_det_archive_sha256 = digest.hex_digest();

  auto ensured = ensure();
  ASSERT_FALSE(ensured.ok());
  EXPECT_TRUE(
      ensured.error().message.starts_with("Downloading PP-OCRv5 detection model... has unexpected SHA-256: got "))
      << ensured.error().message;
  // A single request shows that the kept archive was turned down and fetched anew, and that a
  // second mismatch is not tried again.
  EXPECT_EQ(requested_paths(), (std::vector<std::string>{url_path(kDet)}));
  // The rejected download is deleted, so the next run cannot pick it up as a kept archive.
  EXPECT_FALSE(fs::exists(downloaded(kDet)));
  // The digest is checked before anything is unpacked, so not even a partial model folder appears.
  EXPECT_FALSE(fs::exists(model_dir(kDet)));
  EXPECT_FALSE(paddle_model_dir_complete(*app, kPaddleDetModel));
  EXPECT_FALSE(fs::exists(manifests / "ocr-models.json"));
}

}  // namespace
}  // namespace vx::sidecar
