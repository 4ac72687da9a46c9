/*
 * Exercises the setup of the managed Python runtime and the OCR venv against a fake interpreter
 * and a loopback server. Control runs through ensure_python_env: the runtime is checked, and
 * fetched or unpacked if needed, then the venv is created or repaired, and manifests and marker
 * files record the result. The tests observe this from outside, through progress events, the log
 * of interpreter invocations, server requests and files on disk. Table tests call start_over
 * before arranging a case, since it deletes the app data folder and replaces the engine, while the
 * server keeps its routes and request log between cases.
 */
#include "sidecar/provisioning/python_env.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>

#include "provisioning_fixture.hpp"
#include "sidecar/provisioning/python_checks.hpp"
#include "sidecar/provisioning/rapid_models.hpp"
#include "sidecar/state/provisioning_lock.hpp"
#include "sidecar/support/platform_profile.hpp"
#include "sidecar/support/sha256_stream.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::Progress;
using testing::read_file;
using testing::write_file;

// Names the same five packages, with the same version bounds, that setup passes to pip itself when
// the sidecar folder has no requirements file.
constexpr const char* kRequirementsBase =
    "rapidocr==3.8.1\nonnxruntime==1.25.1\nPillow>=12.0.0\nnumpy>=2.3.0\n"
    "opencv-python>=4.10.0\n";
// The arguments shared by both forms of the pip call; a test appends either "-r" and a file or the
// package names, then compares the whole list in order.
const std::vector<std::string> kPipPrefix = {"-m", "pip", "install", "--disable-pip-version-check", "--progress-bar",
                                             "off"};

// Computes the expected digest from the bytes a test serves, so no digest has to be written out by
// hand and the archive may change freely.
std::string sha256_hex(std::string_view bytes) {
  Sha256Stream digest;
  digest.update(bytes);
  return digest.hex_digest();
}

// Reduces the invocations to their kinds in call order, which lets a test state the whole sequence
// of checks and installs as one list.
std::vector<std::string> kinds(const std::vector<testing::FakeInvocation>& invocations) {
  std::vector<std::string> all;
  for (const auto& invocation : invocations) all.push_back(invocation.kind);
  return all;
}

class PythonEnvTest : public testing::ProvisioningTest {
 protected:
  // Serves a fake runtime archive of the given version where the runtime's release asset lives.
  std::shared_ptr<const std::string> serve_runtime(std::string_view version = "3.12.13") {
    // The archive is built on disk and read back, because the server takes bytes. The same bytes
    // are returned so that a test can serve them again, take their digest or compare them with the
    // downloaded file.
    fs::path archive = temp / "served" / "runtime.tar.gz";
    python.write_runtime_archive(archive, version);
    auto bytes = std::make_shared<const std::string>(read_file(archive));
    server.serve_bytes(std::string(platform_profile().runtime_archive_path), bytes);
    return bytes;
  }

  fs::path downloaded_archive() const { return app_data / "downloads" / "python-3.12-runtime.tar.gz"; }

  std::string ocr_deps_manifest() const {
    // Compared byte for byte with the file on disk, so the key order, the lack of spaces and the
    // final newline all matter.
    return R"({"python":")" + venv_python.string() +
           R"(","requirements":"base","version":"rapidocr-ppocrv5-onnx-20260501"})" + "\n";
  }

  Result<fs::path> ensure() { return ensure_python_env(app, *engine); }
};

TEST_F(PythonEnvTest, FinishedInstallationSendsOneReadyEventAndStartsNoDownloadOrPip) {
  testing::lay_out_finished_installation(python, app_data);

  auto env = ensure();
  ASSERT_TRUE(env.ok()) << env.error().message;
  EXPECT_EQ(*env, venv);
  ASSERT_TRUE(ensure_rapid_models(app, *engine).ok());
  auto verified = verify_rapid_engine(app, *engine, venv_python);
  ASSERT_TRUE(verified.ok()) << verified.error().message;

  EXPECT_EQ(progress(), (std::vector<Progress>{{"models", 100, "ready", "PP-OCRv5 ONNX models are ready"}}));
  // Proves that the installation was judged by local checks alone.
  EXPECT_TRUE(server.requests().empty());
  // The runtime's check, the venv check twice (after the runtime and as the venv stage's first step),
  // then the engine probe: no venv creation, no pip.
  EXPECT_EQ(kinds(python.invocations()), (std::vector<std::string>{"version-check", "version-check", "rapid-import",
                                                                   "version-check", "rapid-import", "rapid-probe"}));
  // Both interpreters produce the kind "version-check", so the path is what shows that the runtime
  // is checked before the venv.
  EXPECT_EQ(python.invocations()[0].interpreter, runtime_python.string());
  EXPECT_EQ(engine->status_message(), "Starting local OCR engine");
  EXPECT_TRUE(engine->venv_ready.load());

  auto probe = python.invocations().back();
  fs::path models = app_data / "models" / "ocr" / "rapid-ppocrv5-mobile";
  EXPECT_EQ(probe.interpreter, venv_python.string());
  // The three model paths must lie in the folder given as the root. Variables beyond these five
  // are not compared, so an addition to the probe's environment does not fail the test.
  const std::map<std::string, std::string> expected_env = {
      {"OC_DISABLE_DOT_ACCESS_WARNING", "1"},
      {"VELLUMORIX_RAPID_MODEL_ROOT_DIR", models.string()},
      {"VELLUMORIX_RAPID_DET_MODEL_PATH", (models / "ch_PP-OCRv5_det_mobile.onnx").string()},
      {"VELLUMORIX_RAPID_REC_MODEL_PATH", (models / "ch_PP-OCRv5_rec_mobile.onnx").string()},
      {"VELLUMORIX_RAPID_CLS_MODEL_PATH", (models / "ch_PP-LCNet_x0_25_textline_ori_cls_mobile.onnx").string()},
  };
  for (const auto& [name, value] : expected_env) EXPECT_EQ(probe.env[name], value) << name;
}

TEST_F(PythonEnvTest, EmptyFolderDownloadsTheRuntimeCreatesTheVenvAndInstallsThePackages) {
  serve_runtime();
  // With this file present pip is called with "-r" and its path; without it the package names are
  // passed one by one.
  write_file(sidecar_folder / "requirements-base.txt", kRequirementsBase);
  // The empty line in the middle must not become a progress record: the two lines with text take
  // 24 and 25 percent, with no step between them for the blank.
  python.script({{"pip", {{"stderr", {"Collecting rapidocr==3.8.1", "", "Successfully installed rapidocr-3.8.1"}}}}});

  auto env = ensure();
  ASSERT_TRUE(env.ok()) << env.error().message;
  EXPECT_EQ(*env, venv);

  // Download records are left out here because only their first and last values are fixed; they
  // are checked separately below.
  EXPECT_EQ(progress(false),
            (std::vector<Progress>{
                {"runtime", 5, "running", "Preparing managed Python 3.12 runtime..."},
                {"runtime", 16, "running", "Installing managed Python runtime..."},
                {"runtime", 18, "running", "Managed Python runtime is ready"},
                {"venv", 18, "running", "Setting up OCR engine..."},
                {"venv", 20, "running", "Creating OCR Python environment..."},
                {"venv", 22, "running", "Installing OCR dependencies (this may take a few minutes)..."},
                {"venv", 23, "running", "Installing RapidOCR dependencies..."},
                {"venv", 24, "running", "Collecting rapidocr==3.8.1"},
                {"venv", 25, "running", "Successfully installed rapidocr-3.8.1"},
                {"venv", 52, "running", "Installing RapidOCR dependencies..."},
                {"venv", 54, "running", "OCR dependencies installed successfully"},
                {"venv", 55, "running", "OCR dependencies are ready"},
            }));
  std::vector<Progress> downloads;
  for (const Progress& p : progress()) {
    if (p.state == "downloading") downloads.push_back(p);
  }
  // Two records are the least that can show both ends of the range, 5 and 15 percent. It is an
  // ASSERT because front() and back() on an empty vector are undefined.
  ASSERT_GE(downloads.size(), 2u);
  EXPECT_EQ(downloads.front(), (Progress{"runtime", 5, "downloading", "Downloading managed Python 3.12 runtime..."}));
  EXPECT_EQ(downloads.back().percent, 15);

  // The first check is of the unpacked runtime, as there was no interpreter to check before. The
  // first import check fails in the new venv and so leads to pip; the second one confirms what pip
  // installed.
  EXPECT_EQ(kinds(python.invocations()), (std::vector<std::string>{"version-check", "venv", "version-check",
                                                                   "rapid-import", "pip", "rapid-import"}));
  // Index 4 is the "pip" entry of the list just compared; a change in that sequence moves it.
  auto pip = python.invocations()[4];
  std::vector<std::string> pip_args = kPipPrefix;
  pip_args.insert(pip_args.end(), {"-r", (sidecar_folder / "requirements-base.txt").string()});
  EXPECT_EQ(pip.interpreter, venv_python.string());
  EXPECT_EQ(pip.args, pip_args);
  EXPECT_EQ(pip.env.at("PIP_DISABLE_PIP_VERSION_CHECK"), "1");

  // The manifest joins version and build with "+", while the runtime's folder name joins the same
  // two parts with "-".
  EXPECT_EQ(read_file(manifests / "runtime.json"),
            R"({"python":")" + runtime_python.string() + R"(","version":"3.12.13+20260414"})" + "\n");
  EXPECT_EQ(read_file(manifests / "ocr-deps.json"), ocr_deps_manifest());
  EXPECT_EQ(read_file(venv / ".setup-complete"), "1");
  EXPECT_EQ(read_file(venv / ".ocr-deps-complete"), "1");
  // The archive stays after unpacking, which is what lets a broken runtime be restored later
  // without network.
  EXPECT_TRUE(fs::exists(downloaded_archive()));
  EXPECT_TRUE(engine->venv_ready.load());
  EXPECT_EQ(engine->status_message(), "Installing OCR dependencies...");
  EXPECT_TRUE(check_venv_ready(venv));
}

// A runtime whose interpreter is gone, or is no program at all, is broken: it is replaced.
TEST_F(PythonEnvTest, BrokenInterpreterIsExtractedAgainFromTheKeptArchiveWithoutNetwork) {
  // The lambda captures by reference and runs only when called, so it acts on the files laid out
  // for its own case and not on those present when the table is built.
  struct Case {
    const char* name;
    std::function<void()> breakage;
  };
  const Case cases[] = {
      {"interpreter missing", [&] { fs::remove(runtime_python); }},
      {"interpreter not a program",
       [&] {
         // The literal is split because a hex escape takes as many hex digits as follow, and the
         // "E" of "ELF" is one. The length is 14: one byte for the escape and 13 for the rest.
         write_file(runtime_python, std::string("\x7f"
                                                "ELF cut short",
                                                14));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    testing::lay_out_finished_installation(python, app_data);
    // Has to follow start_over, which removes the whole app data folder, downloads included.
    python.write_runtime_archive(downloaded_archive());
    c.breakage();
    // Two levels above bin/python3 is the runtime's own folder. A file placed there disappears
    // only if the folder is replaced; unpacking over the old one would leave it.
    write_file(runtime_python.parent_path().parent_path() / "stale.txt", "left from a broken runtime");

    auto env = ensure();
    ASSERT_TRUE(env.ok()) << env.error().message;
    auto size = fs::file_size(downloaded_archive());
    // A kept archive still gives one "downloading" record, at 15, the end of the range, and none
    // at 5. There are no "venv" records because the venv itself stayed intact.
    EXPECT_EQ(progress(), (std::vector<Progress>{
                              {"runtime", 5, "running", "Preparing managed Python 3.12 runtime..."},
                              {"runtime", 15, "downloading", "Downloading managed Python 3.12 runtime..."},
                              {"runtime", 16, "running", "Installing managed Python runtime..."},
                              {"runtime", 18, "running", "Managed Python runtime is ready"},
                          }));
    // Index 1 is that single "downloading" record; its total is the size of the file on disk.
    EXPECT_EQ(app->events()[1].second["bytes_total"], size);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(python_check_passes(runtime_python, kPythonVersionCheck));
    EXPECT_FALSE(fs::exists(runtime_python.parent_path().parent_path() / "stale.txt"));
    EXPECT_EQ(python.count("pip"), 0u);
  }
}

// A finished installation changed in one way, and what the venv stage does about it.
TEST_F(PythonEnvTest, VenvStageRedoesOnlyWhatIsMissing) {
  // The expected percents tell which steps ran, so a step that is skipped or repeated shows up as
  // a missing or extra number.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<int> percents;  // of the "venv" records
    bool pip_runs;
  };
  // How to read the percents: 18 opens the stage and 54 and 55 close it. 19 comes before 20 when
  // an existing venv has to be made again; a first creation goes from 18 to 20. 22, 23 and 52
  // surround pip, and 50 appears when the packages are fine but the manifest is out of date.
  const Case cases[] = {
      {"markers deleted, packages and manifest in place",
       [&] {
         fs::remove(venv / ".setup-complete");
         fs::remove(venv / ".ocr-deps-complete");
       },
       {18, 54, 55},
       false},
      {"manifest of an earlier package set",
       [&] { write_file(manifests / "ocr-deps.json", R"({"version":"rapidocr-ppocrv4-20250101"})"); },
       {18, 50, 54, 55},
       false},
      {"manifest missing and packages gone",
       [&] {
         // The manifest and the modules go together here. The interpreter keeps version 3.12.13
         // and gets an empty module list, so the version check passes, the import check fails, and
         // pip runs in the existing venv without 19 or 20.
         fs::remove(manifests / "ocr-deps.json");
         python.install_interpreter(venv_python, "3.12.13", {});
       },
       {18, 22, 23, 52, 54, 55},
       true},
      {"venv made by another Python",
       [&] { python.install_interpreter(venv_python, "3.11.9", testing::kRapidModules); },
       {18, 19, 20, 22, 23, 52, 54, 55},
       true},
      {"venv without its interpreter", [&] { fs::remove(venv_python); }, {18, 19, 20, 22, 23, 52, 54, 55}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    testing::lay_out_finished_installation(python, app_data);
    c.change();

    auto env = ensure();
    ASSERT_TRUE(env.ok()) << env.error().message;
    std::vector<int> percents;
    // The phase check also shows that the runtime stage sent nothing, since its records would
    // carry "runtime".
    for (const Progress& p : progress(false)) {
      EXPECT_EQ(p.phase, "venv");
      percents.push_back(p.percent);
    }
    EXPECT_EQ(percents, c.percents);
    // The count belongs to this case alone, because start_over resets the fake's log.
    EXPECT_EQ(python.count("pip"), c.pip_runs ? 1u : 0u);
    if (c.pip_runs) {
      // No requirements file in the sidecar folder: the five pinned packages.
      std::vector<std::string> pip_args = kPipPrefix;
      pip_args.insert(pip_args.end(), {"rapidocr==3.8.1", "onnxruntime==1.25.1", "Pillow>=12.0.0", "numpy>=2.3.0",
                                       "opencv-python>=4.10.0"});
      for (const auto& invocation : python.invocations()) {
        if (invocation.kind == "pip") {
          EXPECT_EQ(invocation.args, pip_args);
        }
      }
    }
    // Even a case without pip must end with the current manifest, so the earlier package set's
    // version has been replaced.
    EXPECT_EQ(read_file(manifests / "ocr-deps.json"), ocr_deps_manifest());
    EXPECT_TRUE(check_venv_ready(venv));
    EXPECT_EQ(python.count("unexpected"), 0u);
  }
}

// A marker or manifest written before a failing step would make the next run take a half-built
// venv for a finished one. The cases therefore fail at different depths, from the download to the
// import check after pip.
TEST_F(PythonEnvTest, FailuresLeaveNothingMarkedComplete) {
  std::vector<std::string> pip_lines;
  for (int i = 1; i <= 14; ++i) pip_lines.push_back("pip line " + std::to_string(i));
  std::string last_twelve;
  // The error keeps the last twelve lines of pip's output: of 14 lines, numbers 3 to 14 remain,
  // joined by newlines with none before the first. Line i sits at index i - 1.
  for (int i = 3; i <= 14; ++i) last_twelve += (i > 3 ? "\n" : "") + pip_lines[i - 1];

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"pip fails",
       [&] {
         python.script({{"pip", {{"exit_code", 1}, {"stderr", pip_lines}}}});
       },
       venv_python.string() + " failed: " + last_twelve},
      {"a package still does not import after pip",
       [&] {
         // Pip itself succeeds here, so the failure can only come from the import check that
         // follows it.
         python.script({{"pip", {{"not_installed", {"cv2"}}}}});
       },
       "OCR dependency verification failed after pip install"},
      {"the venv cannot be created",
       [&] {
         python.script({{"venv_exit_code", 1}});
       },
       "managed Python 3.12 venv creation failed"},
      {"the runtime archive is not there",
       [&] { server.serve_status(std::string(platform_profile().runtime_archive_path), 404, "Not Found"); },
       "Downloading managed Python 3.12 runtime... download failed: HTTP 404 Not Found"},
      {"the runtime is not Python 3.12", [&] { serve_runtime("3.11.9"); },
       "Managed Python runtime is invalid after install: " + runtime_python.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    // Runs before arrange, because two of the cases put something else at the same path. It also
    // undoes the 404 of an earlier case, which start_over leaves on the server.
    serve_runtime();
    c.arrange();

    auto env = ensure();
    ASSERT_FALSE(env.ok());
    // The full text is compared, so the case must fail at its intended step and not at an earlier
    // one.
    EXPECT_EQ(env.error().message, c.error);
    EXPECT_FALSE(fs::exists(venv / ".setup-complete"));
    EXPECT_FALSE(fs::exists(venv / ".ocr-deps-complete"));
    EXPECT_FALSE(fs::exists(manifests / "ocr-deps.json"));
    EXPECT_FALSE(engine->venv_ready.load());
    EXPECT_FALSE(check_venv_ready(venv));
  }
}

// Without a pinned digest an archive that does not give a runtime is dropped, so that the retry
// downloads it again instead of failing alike; a size alone does not vouch for its bytes.
TEST_F(PythonEnvTest, BadArchiveWithoutADigestIsDownloadedAgainOnRetry) {
  const std::string sign_in_page = "<html><body>Please sign in to use this network</body></html>";
  // Kept so that the retry can be given a working archive, and as the source of the size pinned in
  // the third case.
  const auto good = serve_runtime();
  auto serve_sign_in_page = [&](std::size_t size) {
    std::string page = sign_in_page;
    // Pads the page with blanks up to the requested size. With the good archive's size the page
    // passes a size check and fails only when it is unpacked.
    page.resize(size, ' ');
    server.serve_bytes(std::string(platform_profile().runtime_archive_path), std::make_shared<std::string>(page));
  };
  struct Case {
    const char* name;
    std::function<void()> serve_bad;
    std::uint64_t size;  // pinned for the runtime archive; 0: none
    std::string pin;     // SHA-256 of the runtime archive; empty: none
    std::string error;
    bool kept;
  };
  // The first three cases have no digest, so the archive goes after the failure. In the last one
  // the page matches its pinned digest; the file is exactly what was asked for and stays, although
  // it cannot be unpacked.
  const Case cases[] = {
      {"a captive portal's page", [&] { serve_sign_in_page(sign_in_page.size()); }, 0, "",
       "Failed to extract " + downloaded_archive().string(), false},
      {"a runtime of another Python", [&] { serve_runtime("3.11.9"); }, 0, "",
       "Managed Python runtime is invalid after install: " + runtime_python.string(), false},
      {"a page of the pinned size", [&] { serve_sign_in_page(good->size()); }, good->size(), "",
       "Failed to extract " + downloaded_archive().string(), false},
      {"a pinned archive", [&] { serve_sign_in_page(sign_in_page.size()); }, 0, sha256_hex(sign_in_page),
       "Failed to extract " + downloaded_archive().string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    // Set after start_over, which creates a new engine and would discard these values.
    engine->settings.runtime_archive_size = c.size;
    engine->settings.runtime_archive_sha256 = c.pin;
    c.serve_bad();
    // The server's request log runs on across cases, so each case counts from where it began.
    auto requests_before = server.requests().size();

    auto failed = ensure();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, c.error);
    EXPECT_EQ(fs::exists(downloaded_archive()), c.kept);
    // The retry is skipped here because the pin still demands the page, and the good archive would
    // be refused.
    if (c.kept) continue;

    server.serve_bytes(std::string(platform_profile().runtime_archive_path), good);
    auto retried = ensure();
    ASSERT_TRUE(retried.ok()) << retried.error().message;
    // One request for the bad archive and one for the retry. Had the bad file been reused, the
    // difference would be 1.
    EXPECT_EQ(server.requests().size(), requests_before + 2);
    EXPECT_TRUE(fs::exists(downloaded_archive()));
    EXPECT_TRUE(check_venv_ready(venv));
  }
}

// A check that gives no answer (it hangs, or the system cannot start the interpreter) says nothing
// about the runtime or the venv: setup fails with the check's own text, and nothing is removed,
// downloaded or installed.
TEST_F(PythonEnvTest, ChecksThatGiveNoAnswerRemoveNothing) {
  using namespace std::chrono_literals;
  // Error 2 does not prove that the file is missing: the checks below still find both interpreters
  // on disk. Such a runtime must not be handled like one whose interpreter is gone, which is
  // unpacked again.
  const std::string cannot_start = " could not start: No such file or directory (os error 2)";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"the runtime's version check hangs",
       [&] {
         // The runtime's check is the first "version-check" to run, so setup stops there and never
         // gets to the venv's.
         python.script({{"hang", {"version-check"}}});
       },
       "Python version check of " + runtime_python.string() + " did not finish within 500 ms", ErrorKind::Timeout},
      {"the runtime's interpreter cannot be started", [&] { python.make_unstartable(runtime_python); },
       "Python version check of " + runtime_python.string() + cannot_start, ErrorKind::NotFound},
      {"the venv's interpreter cannot be started", [&] { python.make_unstartable(venv_python); },
       "Python version check of " + venv_python.string() + cannot_start, ErrorKind::NotFound},
      {"the venv's import check hangs",
       [&] {
         // Version checks still answer, which takes the flow past the runtime and as far as the
         // venv's packages.
         python.script({{"hang", {"rapid-import"}}});
       },
       "RapidOCR import check of " + venv_python.string() + " did not finish within 500 ms", ErrorKind::Timeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    testing::lay_out_finished_installation(python, app_data);
    // Keeps the hanging cases short and supplies the "500 ms" in their messages. It must come
    // after start_over, which makes a new engine.
    engine->settings.check_time_limit = 500ms;
    c.arrange();

    auto env = ensure();
    ASSERT_FALSE(env.ok());
    EXPECT_EQ(env.error().message, c.error);
    // The kind separates a check that ran out of time from one that could not start, so a caller
    // need not parse the text.
    EXPECT_EQ(env.error().kind, c.kind);
    EXPECT_TRUE(fs::exists(runtime_python));
    EXPECT_TRUE(fs::exists(venv_python));
    EXPECT_TRUE(fs::exists(venv / ".setup-complete"));
    EXPECT_TRUE(server.requests().empty());
    // Adding the two counts lets one comparison show that neither a venv creation nor an install
    // was tried.
    EXPECT_EQ(python.count("venv") + python.count("pip"), 0u);
  }
}

TEST_F(PythonEnvTest, PinnedDigestRefusesAWrongArchiveAndReplacesATamperedOne) {
  auto served = serve_runtime();

  // The server's archive is not the pinned one: refused before it takes the archive's place.
  engine->settings.runtime_archive_sha256 = sha256_hex("another archive");
  auto refused = ensure();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Downloading managed Python 3.12 runtime... has unexpected SHA-256: got " +
                                         sha256_hex(*served) + ", expected " + sha256_hex("another archive"));
  // The refused download leaves no file behind, so a later run cannot pick it up as a kept
  // archive.
  EXPECT_FALSE(fs::exists(downloaded_archive()));
  EXPECT_FALSE(fs::exists(runtime_python));
  EXPECT_FALSE(fs::exists(manifests / "runtime.json"));

  // An archive already in the downloads folder that does not match the pin is fetched again before
  // anything is unpacked from it.
  engine->settings.runtime_archive_sha256 = sha256_hex(*served);
  std::string tampered = *served;
  // XOR with a nonzero value changes the byte whatever it was, for example 0x00 to 0x55. The
  // length stays the same, so only the digest can tell the two archives apart.
  tampered[tampered.size() / 2] ^= 0x55;
  write_file(downloaded_archive(), tampered);
  auto env = ensure();
  ASSERT_TRUE(env.ok()) << env.error().message;
  EXPECT_EQ(read_file(downloaded_archive()), *served);
  // One request was the refused download, the other the replacement for the altered file.
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(check_venv_ready(venv));
}

TEST_F(PythonEnvTest, FlowsNestUnderAHeldLockAndAdvanceTheGenerationOnce) {
  testing::lay_out_finished_installation(python, app_data);
  auto before = engine->environment_generation.load();
  {
    // A provider switch holds the lock across several flows.
    ProvisioningLock held(*engine);
    // The flows take the lock that this thread already holds. If nesting were not allowed, this
    // call would wait for itself.
    ASSERT_TRUE(ensure().ok());
    ASSERT_TRUE(ensure_rapid_models(app, *engine).ok());
    // Nested flows leave the generation alone; it moves when the outermost holder lets go.
    EXPECT_EQ(engine->environment_generation.load(), before);
  }
  EXPECT_EQ(engine->environment_generation.load(), before + 1);

  // Elsewhere a flow waits for the lock to be free.
  auto waiting = std::make_unique<ProvisioningLock>(*engine);
  // A separate thread is needed, since on this one the flow would simply nest under the held lock.
  auto other = std::async(std::launch::async, [&] { return ensure().ok(); });
  // A timeout is the expected result: the flow is still blocked after 300 ms.
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  waiting.reset();
  // get() waits for the flow to end, so the generation is read only after its lock has been
  // released.
  EXPECT_TRUE(other.get());
  // Three outermost holders have come and gone: the first block, the lock reset above and the flow
  // on the other thread.
  EXPECT_EQ(engine->environment_generation.load(), before + 3);
}

}  // namespace
}  // namespace vx::sidecar
