#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "e2e/app_window_test.hpp"
#include "sidecar/platform_profile.hpp"
#include "support/first_start/first_start_kit.hpp"
#include "support/temp_files.hpp"

// The user's whole path in the real program: a first start from an empty app data folder, every
// download served by the first-start kit on loopback, the header showing the setup as it goes, the
// engine becoming ready, and the faults met on the way (no network, a program killed mid-download).
// The kit and one provisioned app data folder are shared by the suite: provisioning is the slow part.

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Step {
  std::string phase;
  int percent;
  std::string state;
  std::string message;
  bool operator==(const Step&) const = default;
  friend void PrintTo(const Step& s, std::ostream* out) {
    *out << "{" << s.phase << ", " << s.percent << ", " << s.state << ", \"" << s.message << "\"}";
  }
};

class JourneyE2E : public e2e::AppWindowTest {
 protected:
  static void SetUpTestSuite() {
    suite_folder_ = new testing::TempDir();
    kit_ = new testing::FirstStartKit(*suite_folder_ / "kit");
  }
  static void TearDownTestSuite() {
    delete kit_;
    delete suite_folder_;
  }
  void TearDown() override {
    kit_->release_held();
    AppWindowTest::TearDown();
  }

  std::map<std::string, std::string> extra_environment() const override {
    auto env = kit_->environment();
    env["VELLUMORIX_STANDIN_OCR_LINES"] = R"(["Quarterly results", "Revenue grew"])";
    if (shared_data_) env["XDG_DATA_HOME"] = (*suite_folder_ / "data").string();
    return env;
  }
  // From the next start on, the test's own empty app data folder instead of the suite's.
  void use_own_data() {
    driver_.reset();
    shared_data_ = false;
  }
  fs::path app_data() const { return (shared_data_ ? *suite_folder_ / "data" : home_ / "data") / kAppId; }
  fs::path model_file(std::size_t model) const {
    return app_data() / "models" / "ocr" / "rapid-ppocrv5-mobile" / kit_->models()[model].file_name;
  }

  // Records, in the page, every "setup-progress" payload and every change of the header's status
  // line and percent from now on.
  static void record_setup(e2e::Session& session) {
    session.execute(
        "window.setupEvents = []; window.headerTexts = [];"
        "window.__VELLUMORIX_HOST__.listen('setup-progress', (e) => window.setupEvents.push(e.payload));"
        "const read = () => { const s = document.querySelector('[data-testid=engine-status]');"
        "  const t = s ? s.textContent : ''; if (window.headerTexts.at(-1) !== t) window.headerTexts.push(t); };"
        "read(); new MutationObserver(read).observe(document.body, {subtree: true, childList: true, "
        "characterData: true});"
        "return null;");
  }
  // The recorded progress without download records and pip's own lines (the "venv" records between
  // its start and end percents), which vary with timing and pip's version.
  static std::vector<Step> steps(e2e::Session& session) {
    std::vector<Step> all;
    for (const auto& payload : session.execute("return window.setupEvents;")) {
      int percent = payload["percent"];
      if (payload["state"] == "downloading" || (payload["phase"] == "venv" && percent > 23 && percent < 52)) continue;
      all.push_back({payload["phase"], percent, payload["state"], payload["message"]});
    }
    return all;
  }
  static nlohmann::json status(e2e::Session& session) {
    return session.execute_async(
        "window.__VELLUMORIX_HOST__.invoke('local_ocr_status', {}).then(done, (e) => done({error: String(e)}));");
  }
  static bool wait_until_ready(e2e::Session& session) {
    return session.wait_for(
        "(window.readyProbe ??= setInterval(() => window.__VELLUMORIX_HOST__.invoke('local_ocr_status', {})"
        ".then((s) => { window.engineReady = s.ready && s.ocr_ready; }), 250), window.engineReady === true)",
        240s);
  }

  // The processes this test's program started, itself included: they carry its cache folder in
  // their environment; the WebDriver, which carries it too, is left out.
  std::vector<int> program_processes() const {
    auto pids = e2e::find_processes_by_environment("XDG_CACHE_HOME=" + (home_ / "cache").string());
    std::erase(pids, driver_ ? driver_->pid() : -1);
    return pids;
  }
  int program_pid() const {
    for (int pid : program_processes()) {
      std::error_code ec;
      if (fs::equivalent(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec), VX_APP_BINARY, ec)) return pid;
    }
    return -1;
  }
  bool no_program_processes_within(std::chrono::seconds timeout) const {
    for (auto deadline = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < deadline;) {
      if (program_processes().empty()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return program_processes().empty();
  }

  // The paths of the kit's requests, with their Range header when they had one.
  static std::vector<std::string> requests() {
    std::vector<std::string> paths;
    for (const auto& request : kit_->requests()) {
      paths.push_back(request.path + (request.header("range") ? " " + *request.header("range") : ""));
    }
    return paths;
  }
  // The requests made since `before` was taken (the kit lists the runtime's server first).
  static std::vector<std::string> requests_since(const std::vector<std::string>& before) {
    std::vector<std::string> since = requests();
    for (const std::string& old : before) {
      if (auto at = std::find(since.begin(), since.end(), old); at != since.end()) since.erase(at);
    }
    return since;
  }

  static testing::TempDir* suite_folder_;
  static testing::FirstStartKit* kit_;
  bool shared_data_ = true;
};

testing::TempDir* JourneyE2E::suite_folder_ = nullptr;
testing::FirstStartKit* JourneyE2E::kit_ = nullptr;

// The setup's steps after the runtime's download, in order, as the real program sends them.
const std::vector<Step> kSetupAfterRuntimeDownload{
    {"runtime", 16, "running", "Installing managed Python runtime..."},
    {"runtime", 18, "running", "Managed Python runtime is ready"},
    {"venv", 18, "running", "Setting up OCR engine..."},
    {"venv", 20, "running", "Creating OCR Python environment..."},
    {"venv", 22, "running", "Installing OCR dependencies (this may take a few minutes)..."},
    {"venv", 23, "running", "Installing RapidOCR dependencies..."},
    {"venv", 52, "running", "Installing RapidOCR dependencies..."},
    {"venv", 54, "running", "OCR dependencies installed successfully"},
    {"venv", 55, "running", "OCR dependencies are ready"},
    {"models", 55, "running", "Preparing PP-OCRv5 ONNX models..."},
    {"models", 100, "ready", "PP-OCRv5 ONNX models are ready"},
    {"verify", 88, "running", "Verifying RapidOCR engine..."},
    {"verify", 100, "ready", "RapidOCR engine is ready"},
};

// Must run first: it provisions the suite's shared app data folder.
TEST_F(JourneyE2E, FirstStartShowsTheSetupInOrderAndASecondStartDownloadsNothing) {
  // The runtime's download is held halfway until the page records, so that it sees every later step.
  kit_->hold_runtime_after(kit_->runtime_archive().size() / 2);
  auto session = start();
  record_setup(*session);
  kit_->release_held();
  ASSERT_TRUE(wait_until_ready(*session)) << status(*session).dump();

  std::vector<Step> seen = steps(*session);
  // The first step may come before the page listens.
  if (!seen.empty() && seen.front() == Step{"runtime", 5, "running", "Preparing managed Python 3.12 runtime..."}) {
    seen.erase(seen.begin());
  }
  EXPECT_EQ(seen, kSetupAfterRuntimeDownload);
  nlohmann::json downloads = session->execute(
      "return window.setupEvents.filter((p) => p.state === 'downloading').map((p) => [p.phase, p.bytes_total]);");
  auto downloaded = [&](const char* phase, std::size_t size) {
    return std::find(downloads.begin(), downloads.end(), nlohmann::json::array({phase, size})) != downloads.end();
  };
  EXPECT_TRUE(downloaded("runtime", kit_->runtime_archive().size())) << downloads.dump();
  for (const auto& model : kit_->models()) {
    EXPECT_TRUE(downloaded("models", model.bytes->size())) << model.file_name;
  }

  // The header showed the steps in the same order (a quick step may be painted over before it shows)
  // with their percents, and shows no setup once the engine is ready.
  std::vector<std::string> header = session->execute("return window.headerTexts;");
  std::vector<std::string> expected_header;
  for (const Step& step : kSetupAfterRuntimeDownload) {
    expected_header.push_back(step.message + std::to_string(step.percent) + "%");
  }
  std::vector<std::string> shown;
  std::copy_if(header.begin(), header.end(), std::back_inserter(shown), [&](const std::string& text) {
    return std::find(expected_header.begin(), expected_header.end(), text) != expected_header.end();
  });
  EXPECT_TRUE(std::includes(expected_header.begin(), expected_header.end(), shown.begin(), shown.end(),
                            [&](const std::string& a, const std::string& b) {
                              return std::find(expected_header.begin(), expected_header.end(), a) <
                                     std::find(expected_header.begin(), expected_header.end(), b);
                            }))
      << nlohmann::json(header).dump();
  EXPECT_GE(shown.size(), 3u) << nlohmann::json(header).dump();
  EXPECT_TRUE(session->wait_for("document.querySelector('[data-testid=engine-status]') === null", 10s));
  for (std::size_t i = 0; i < kit_->models().size(); ++i) {
    EXPECT_EQ(fs::file_size(model_file(i)), kit_->models()[i].bytes->size());
  }

  // Closing the window ends the program with every process it started.
  ASSERT_GE(program_processes().size(), 2u);
  session->close_window();
  EXPECT_TRUE(no_program_processes_within(30s));

  // The second start finds everything in place: no download, and the engine ready again.
  std::vector<std::string> before = requests();
  session = start();
  record_setup(*session);
  ASSERT_TRUE(wait_until_ready(*session)) << status(*session).dump();
  EXPECT_EQ(requests_since(before), std::vector<std::string>{});
  std::vector<Step> second = steps(*session);
  EXPECT_TRUE(std::all_of(second.begin(), second.end(), [](const Step& s) {
    return s.phase == "verify" || s == Step{"models", 100, "ready", "PP-OCRv5 ONNX models are ready"};
  })) << ::testing::PrintToString(second);
}

TEST_F(JourneyE2E, WithoutNetworkRetryWorksOnceServersAnswerAndAKilledModelDownloadResumes) {
  use_own_data();
  const auto& models = kit_->models();
  const std::string runtime_path(sidecar::platform_profile().runtime_archive_path);

  // Every download refused: the header shows the failed step with Retry.
  kit_->refuse_downloads(true);
  std::vector<std::string> before = requests();
  auto session = start();
  ASSERT_TRUE(
      session->wait_for("[...document.querySelectorAll('header button')].some((b) => b.textContent === "
                        "'Retry')",
                        60s));
  EXPECT_EQ(text_of(*session, "[data-testid=engine-status]"), "OCR engine setup failed0%");
  EXPECT_EQ(requests_since(before), std::vector<std::string>{runtime_path});
  EXPECT_FALSE(fs::exists(app_data() / "ocr-venv"));

  // The servers answer again; Retry runs the setup, which this time is killed with the program while
  // the recognition model downloads.
  const std::size_t held = 6'000'000;
  fs::path partial = fs::path(model_file(1)).replace_extension("download");
  kit_->refuse_downloads(false);
  kit_->hold_model_after(1, held);
  session->click("header button");
  std::error_code ec;
  for (auto deadline = std::chrono::steady_clock::now() + 240s;
       fs::file_size(partial, ec) != held && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(fs::file_size(partial, ec), held) << status(*session).dump();
  int program = program_pid();
  ASSERT_GT(program, 0);
  e2e::kill_process(program);
  kit_->release_held();
  // Whatever the program had started ends with it.
  EXPECT_TRUE(no_program_processes_within(30s));
  session.reset();

  // The next start resumes the model from its partial file and ends with the exact files.
  before = requests();
  session = start();
  ASSERT_TRUE(wait_until_ready(*session)) << status(*session).dump();
  EXPECT_EQ(
      requests_since(before),
      (std::vector<std::string>{models[1].url_path + " bytes=" + std::to_string(held) + "-", models[2].url_path}));
  for (std::size_t i = 0; i < models.size(); ++i) {
    EXPECT_TRUE(testing::read_file(model_file(i)) == *models[i].bytes) << models[i].file_name;
  }
  EXPECT_FALSE(fs::exists(partial));
}

}  // namespace
}  // namespace vx
