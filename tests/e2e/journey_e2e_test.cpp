#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "e2e/app_window_test.hpp"
#include "e2e/fixture_files.hpp"
#include "host/child_process.hpp"
#include "sidecar/provisioning/lama_install.hpp"
#include "sidecar/support/platform_profile.hpp"
#include "support/first_start/first_start_kit.hpp"
#include "support/first_start/setup_steps.hpp"
#include "support/process_stat_linux.hpp"
#include "support/temp_files.hpp"

// The user's whole path in the real program: a first start from an empty app data folder, every
// download served by the first-start kit on loopback, the header showing the setup as it goes, the
// engine becoming ready, and the faults met on the way (no network, a program killed mid-download);
// then pictures and a PDF converted into presentations that Office can open, also when the precise
// eraser was chosen and cannot run.
// The kit and one provisioned app data folder are shared by the suite: provisioning is the slow part.

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::SetupStep;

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
    for (const auto& [key, value] : more_environment_) env[key] = value;
    return env;
  }
  // From the next start on, the variable is in the program's environment too.
  void add_environment(const std::string& key, const std::string& value) {
    driver_.reset();
    more_environment_[key] = value;
  }
  std::optional<e2e::SmallDisk> small_disk() const override { return small_disk_; }
  // The cache's folder of presentations.
  fs::path deck_folder() const { return home_ / "cache" / kAppId / "pptx"; }
  // From the next start on, the program sees the cache's folder of presentations as a disk of
  // its own with room for `bytes` only.
  void use_small_deck_disk(std::size_t bytes) {
    driver_.reset();
    fs::create_directories(deck_folder());
    small_disk_ = e2e::SmallDisk{deck_folder(), bytes};
  }
  // The OCR servers this test's program runs.
  std::vector<int> server_processes() const {
    std::vector<int> servers;
    for (int pid : program_processes()) {
      std::string command_line = testing::process_file(pid, "cmdline");
      if (command_line.find("server.py") != std::string::npos) servers.push_back(pid);
    }
    return servers;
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
  // Records, in the page, every toast shown from now on as [type, title], so that a test can read
  // them after they are gone.
  static void record_toasts(e2e::Session& session) {
    session.execute(
        "window.toasts = []; const seen = new Set();"
        "new MutationObserver(() => { for (const t of document.querySelectorAll('[data-sonner-toast]')) {"
        "  if (seen.has(t)) continue; seen.add(t);"
        "  window.toasts.push([t.dataset.type, t.querySelector('[data-title]')?.textContent ?? '']); }"
        "}).observe(document.body, {subtree: true, childList: true});"
        "return null;");
  }
  static std::vector<SetupStep> steps(e2e::Session& session) {
    return testing::setup_steps(session.execute("return window.setupEvents;"));
  }
  static nlohmann::json status(e2e::Session& session) {
    return session.execute_async(
        "window.__VELLUMORIX_HOST__.invoke('local_ocr_status', {}).then(done, (e) => done({error: String(e)}));");
  }
  static bool wait_until_ready(e2e::Session& session) {
    return session.wait_for(
        "(window.readyProbe = window.readyProbe ?? setInterval(() => "
        "window.__VELLUMORIX_HOST__.invoke('local_ocr_status', {})"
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
    return e2e::find_program_by_environment(VX_APP_BINARY, "XDG_CACHE_HOME=" + (home_ / "cache").string());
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

  // A white slide picture with `rows` bars of ink: the stand-in engine reads one line per bar.
  fs::path slide_picture(const std::string& name, int rows) const {
    fs::path path = home_ / name;
    e2e::write_png(path, 480, 270, [rows](int x, int y) {
      bool ink = x >= 40 && x < 400 && y % 60 >= 30 && y % 60 < 48 && y / 60 < rows;
      return ink ? e2e::Rgb{20, 20, 20} : e2e::Rgb{255, 255, 255};
    });
    return path;
  }
  // Clicks the button with that text with the pointer.
  static void click_button(e2e::Session& session, const std::string& text) {
    nlohmann::json found = session.execute(
        "document.querySelector('[data-e2e-target]')?.removeAttribute('data-e2e-target');"
        "const b = [...document.querySelectorAll('button')].find((b) => b.textContent === " +
        nlohmann::json(text).dump() + "); b?.setAttribute('data-e2e-target', ''); return !!b;");
    ASSERT_EQ(found, true) << text;
    session.click("[data-e2e-target]");
  }
  static nlohmann::json invoke(e2e::Session& session, const std::string& command, const nlohmann::json& args) {
    return session.execute_async("window.__VELLUMORIX_HOST__.invoke(" + nlohmann::json(command).dump() + ", " +
                                 args.dump() + ").then((v) => done({ok: true, v}), (e) => done({ok: false, e}));");
  }
  std::vector<fs::path> files_in(const fs::path& folder, const std::string& extension) const {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
      if (entry.path().extension() == extension) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  std::vector<fs::path> cached_decks() const { return files_in(home_ / "cache", ".pptx"); }
  std::vector<fs::path> history_decks() const { return files_in(app_data() / "History", ".pptx"); }

  // The deck as Office would see it (frontend/tests/support/deckReport.ts): the package check's
  // problems, each slide's texts, and each page's text of the PDF LibreOffice makes of it.
  static nlohmann::json deck_report(const fs::path& deck) {
    const fs::path frontend = fs::path(VX_SOURCE_DIR) / "frontend";
    const fs::path script = frontend / "node_modules" / ".cache" / "vellumorix-e2e" / "deckReport.mjs";
    auto bundled = host::run_and_capture(host::ChildSpec{
        .program = frontend / "node_modules" / ".bin" / "esbuild",
        .args = {(frontend / "tests" / "support" / "deckReport.ts").string(), "--bundle", "--platform=node",
                 "--format=esm", "--packages=external", "--log-level=error", "--outfile=" + script.string()}});
    if (!bundled || !bundled->status.success()) return {{"error", bundled ? bundled->stderr_bytes : "no esbuild"}};
    auto run = host::run_and_capture(host::ChildSpec{.program = "node", .args = {script.string(), deck.string()}});
    if (!run || !run->status.success()) return {{"error", run ? run->stderr_bytes : run.error().message}};
    return nlohmann::json::parse(run->stdout_bytes);
  }

  // Converts what the workspace holds and checks the deck in the cache and its copy in History.
  void convert_and_check(e2e::Session& session, const nlohmann::json& slide_texts) {
    std::vector<fs::path> history_before = history_decks();
    click_button(session, "Convert to PowerPoint");
    ASSERT_TRUE(session.wait_for("document.body.textContent.includes('PowerPoint is ready')", 120s))
        << text_of(session, "[data-testid=engine-status]");
    std::vector<fs::path> cached = cached_decks();
    ASSERT_EQ(cached.size(), 1u);
    std::vector<fs::path> history = history_decks();
    ASSERT_EQ(history.size(), history_before.size() + 1);
    fs::path copy = *std::find_if(history.begin(), history.end(), [&](const fs::path& p) {
      return std::find(history_before.begin(), history_before.end(), p) == history_before.end();
    });
    EXPECT_TRUE(testing::read_file(copy) == testing::read_file(cached[0]));

    nlohmann::json report = deck_report(cached[0]);
    ASSERT_FALSE(report.contains("error")) << report.dump();
    EXPECT_EQ(report["problems"], nlohmann::json::array());
    EXPECT_EQ(report["slides"], slide_texts);
    nlohmann::json pages = nlohmann::json::array();
    for (const auto& texts : slide_texts) {
      std::string page;
      for (const auto& text : texts) page += (page.empty() ? "" : " ") + text.get<std::string>();
      pages.push_back(page);
    }
    EXPECT_EQ(report["pdfPages"], pages);
  }

  static testing::TempDir* suite_folder_;
  static testing::FirstStartKit* kit_;
  bool shared_data_ = true;
  std::map<std::string, std::string> more_environment_;
  std::optional<e2e::SmallDisk> small_disk_;
};

testing::TempDir* JourneyE2E::suite_folder_ = nullptr;
testing::FirstStartKit* JourneyE2E::kit_ = nullptr;

// The setup's steps after the runtime's download, in order, as the real program sends them.
const std::vector<SetupStep> kSetupAfterRuntimeDownload =
    testing::first_start_steps("Installing managed Python runtime...", "RapidOCR engine is ready");

// Must run first: it provisions the suite's shared app data folder.
TEST_F(JourneyE2E, FirstStartShowsTheSetupInOrderAndASecondStartDownloadsNothing) {
  // The runtime's download is held halfway until the page records, so that it sees every later step.
  kit_->hold_runtime_after(kit_->runtime_archive().size() / 2);
  auto session = start();
  record_setup(*session);
  kit_->release_held();
  ASSERT_TRUE(wait_until_ready(*session)) << status(*session).dump();

  std::vector<SetupStep> seen = steps(*session);
  // The first step may come before the page listens.
  if (!seen.empty() && seen.front() == testing::kRapidFirstStart.front()) {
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
  for (const SetupStep& step : kSetupAfterRuntimeDownload) {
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
  std::vector<SetupStep> second = steps(*session);
  EXPECT_TRUE(std::all_of(second.begin(), second.end(), [](const SetupStep& s) {
    return s.phase == "verify" || s == SetupStep{"models", 100, "ready", "PP-OCRv5 ONNX models are ready"};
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

TEST_F(JourneyE2E, PicturesBecomeAPresentationInTheCacheAndHistoryAndSaveAsWritesItWhereTheDialogSays) {
  auto session = start();
  ASSERT_TRUE(wait_until_ready(*session)) << status(*session).dump();
  session->send_keys("input[type=file]",
                     slide_picture("slide1.png", 2).string() + "\n" + slide_picture("slide2.png", 1).string());
  ASSERT_TRUE(session->wait_for("document.querySelectorAll('main aside img').length === 2", 20s));
  convert_and_check(*session, nlohmann::json::parse(R"([["Quarterly results", "Revenue grew"], ["Line 3"]])"));
  if (HasFatalFailure()) return;

  fs::path target = home_ / "saved" / "deck.pptx";
  fs::create_directories(target.parent_path());
  nlohmann::json queued = invoke(*session, "automation_dialog_answer", {{"answer", target.string()}});
  ASSERT_EQ(queued["ok"], true) << queued.dump();
  click_button(*session, "Save As");
  std::string cached = testing::read_file(cached_decks().at(0));
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       testing::read_file(target) != cached && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(testing::read_file(target) == cached);
}

TEST_F(JourneyE2E, APdfBecomesOneSlidePerPage) {
  fs::path pdf = home_ / "Quarterly.pdf";
  e2e::write_pdf(pdf, {{960, 540}, {960, 540}});
  auto session = start();
  ASSERT_TRUE(wait_until_ready(*session)) << status(*session).dump();
  session->click("aside a[href='/workspace/pdf']");
  ASSERT_TRUE(session->wait_for(
      "[...document.querySelectorAll('main button')].some((b) => b.textContent.startsWith('Choose PDF'))", 10s));
  session->send_keys("input[type=file]", pdf.string());
  ASSERT_TRUE(session->wait_for("document.body.textContent.includes('Loaded 2 pages from PDF')", 30s));
  convert_and_check(*session, nlohmann::json::parse(R"([["Quarterly results"], ["Revenue grew"]])"));
}

TEST_F(JourneyE2E, AnOcrServerKilledMidConversionIsRestartedAndTheConversionCompletes) {
  // Each recognition takes a second, so the server can be killed while the conversion runs.
  add_environment("VELLUMORIX_STANDIN_OCR_DELAY", "1");
  auto session = start();
  ASSERT_TRUE(wait_until_ready(*session)) << status(*session).dump();
  std::vector<int> servers = server_processes();
  ASSERT_EQ(servers.size(), 1u);
  std::string chosen;
  for (int i = 1; i <= 3; ++i)
    chosen += (i > 1 ? "\n" : "") + slide_picture("slide" + std::to_string(i) + ".png", 1).string();
  session->send_keys("input[type=file]", chosen);
  ASSERT_TRUE(session->wait_for("document.querySelectorAll('main aside img').length === 3", 20s));
  click_button(*session, "Convert to PowerPoint");
  std::this_thread::sleep_for(1500ms);
  e2e::kill_process(servers[0]);

  ASSERT_TRUE(session->wait_for("document.body.textContent.includes('PowerPoint is ready')", 180s))
      << text_of(*session, "[data-testid=engine-status]");
  std::vector<int> now = server_processes();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], servers[0]);
  nlohmann::json report = deck_report(cached_decks().at(0));
  EXPECT_EQ(report["problems"], nlohmann::json::array()) << report.dump();
  EXPECT_EQ(report["slides"].size(), 3u) << report.dump();
  EXPECT_EQ(report["pdfPages"].size(), 3u) << report.dump();
}

TEST_F(JourneyE2E, ADiskFullWhileThePresentationIsWrittenGivesAClearErrorAndLeavesNoFile) {
  // One page of room: the deck cannot be written whole.
  use_small_deck_disk(4096);
  auto session = start();
  ASSERT_TRUE(wait_until_ready(*session)) << status(*session).dump();
  std::vector<fs::path> history_before = history_decks();
  session->send_keys("input[type=file]",
                     slide_picture("slide1.png", 2).string() + "\n" + slide_picture("slide2.png", 1).string());
  ASSERT_TRUE(session->wait_for("document.querySelectorAll('main aside img').length === 2", 20s));
  click_button(*session, "Convert to PowerPoint");

  ASSERT_TRUE(session->wait_for("document.body.textContent.includes('No space left on device')", 120s))
      << text_of(*session, "main");
  EXPECT_FALSE(session->execute("return document.body.textContent.includes('PowerPoint is ready');"));
  // Nothing is left where the program writes (not even the unfinished file under its temporary
  // name) and History got no copy.
  fs::path seen = driver_->as_seen_by_program(deck_folder());
  ASSERT_TRUE(fs::is_directory(seen));
  EXPECT_TRUE(fs::is_empty(seen));
  EXPECT_EQ(history_decks(), history_before);
  // The header says why, and the workspace goes on: Clear gives the empty workspace again.
  EXPECT_NE(text_of(*session, "[data-testid=engine-status]").find("No space left on device"), std::string::npos);
  session->click("main button[aria-label='Clear imported files']");
  EXPECT_TRUE(
      session->wait_for("document.querySelectorAll('main aside img').length === 0 && "
                        "!document.querySelector('[data-testid=engine-status]')",
                        10s))
      << text_of(*session, "main");
}

TEST_F(JourneyE2E, WhenThePreciseEraserCannotRunTheDeckIsWrittenWithStandardErasureAndAToastSaysWhy) {
  auto session = start();
  ASSERT_TRUE(wait_until_ready(*session)) << status(*session).dump();
  // A LaMa model file of the exact size whose bytes are no model, as a damaged download leaves it:
  // the install takes it as downloaded, the OCR server cannot load it.
  fs::path lama_model = app_data() / "models" / "big-lama.pt";
  testing::write_file(lama_model, "");
  fs::resize_file(lama_model, sidecar::kLamaModelBytes);

  // Opening Settings installs the precise eraser in the background (pip takes the kit's stand-in
  // PyTorch) and chooses it.
  session->click("aside a[href='/settings']");
  ASSERT_TRUE(session->wait_for("document.body.textContent.includes('Precise cleanup')", 120s))
      << text_of(*session, "main") << status(*session).dump();

  session->click("aside a[href='/workspace/images']");
  session->send_keys("input[type=file]",
                     slide_picture("slide1.png", 2).string() + "\n" + slide_picture("slide2.png", 1).string());
  ASSERT_TRUE(session->wait_for("document.querySelectorAll('main aside img').length === 2", 20s));
  record_toasts(*session);
  convert_and_check(*session, nlohmann::json::parse(R"([["Quarterly results", "Revenue grew"], ["Line 3"]])"));
  nlohmann::json toasts = session->execute("return window.toasts;");
  EXPECT_EQ(toasts, nlohmann::json::parse(R"([
    ["success", "Converted 2 slides"],
    ["warning", "Precise erasure was unavailable for 2 of 2 slides; standard erasure was used: the LaMa model could not be loaded: PytorchStreamReader failed reading zip archive: failed finding central directory"]
  ])"));

  // Later tests find the precise eraser not installed again.
  fs::remove(lama_model);
}

}  // namespace
}  // namespace vx
