// The OCR engine's first start from an empty app data folder, against the first-start kit: the
// provisioning flows run in a process of their own (provision_runner) with the kit's settings in
// its environment, so a download can be cut short by killing it; then the OCR server is started
// from the venv they made and recognises a picture through the stand-in RapidOCR.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <thread>

#include "e2e/fixture_files.hpp"
#include "e2e/webdriver.hpp"
#include "host/child_process.hpp"
#include "sidecar/server/loopback_http.hpp"
#include "sidecar/server/server_credential.hpp"
#include "sidecar/support/line_reader.hpp"
#include "sidecar/support/platform_profile.hpp"
#include "support/first_start/first_start_kit.hpp"
#include "support/first_start/setup_steps.hpp"
#include "support/process_stat_linux.hpp"
#include "support/temp_files.hpp"

namespace vx::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One run of provision_runner, its events read as they come.
class ProvisioningRun {
 public:
  ProvisioningRun(const fs::path& app_data, const std::map<std::string, std::string>& env) {
    auto child = host::spawn_child(host::ChildSpec{.program = VX_PROVISION_RUNNER,
                                                   .args = {app_data.string(), VX_SOURCE_DIR},
                                                   .env = {env.begin(), env.end()},
                                                   .stdout_mode = host::ChildOutput::Pipe,
                                                   .stderr_mode = host::ChildOutput::Inherit});
    if (!child) throw std::runtime_error(child.error().message);
    child_ = std::move(*child);
    reader_ = std::thread([this, out = child_->take_stdout()] {
      sidecar::LineReader lines(*out);
      while (auto line = lines.next()) {
        auto event = nlohmann::json::parse(*line);
        std::lock_guard lock(mutex_);
        if (event.contains("error")) error_ = event["error"];
        if (event.value("event", "") == "setup-progress") events_.push_back(event["payload"]);
      }
      std::lock_guard lock(mutex_);
      ended_ = true;
    });
  }
  ~ProvisioningRun() {
    (void)child_->kill();
    finish();
  }

  // Waits for the end: nothing on success, else the error text (or the exit's account).
  std::optional<std::string> failure() {
    auto status = child_->wait();
    finish();
    if (status && status->success()) return std::nullopt;
    if (!error_.empty()) return error_;
    return status ? "ended with code " + std::to_string(status->code.value_or(-1)) : status.error().message;
  }
  void kill() {
    ASSERT_TRUE(child_->kill().ok());
    (void)child_->wait();
    finish();
  }
  bool running() {
    std::lock_guard lock(mutex_);
    return !ended_;
  }

  std::vector<SetupStep> steps() const {
    std::lock_guard lock(mutex_);
    return setup_steps(nlohmann::json(events_));
  }
  // The download records of the file of that size.
  std::vector<nlohmann::json> downloads_of(std::size_t size) const {
    std::vector<nlohmann::json> all;
    for (const auto& payload : events_) {
      if (payload["state"] == "downloading" && payload["bytes_total"] == size) all.push_back(payload);
    }
    return all;
  }

 private:
  void finish() {
    if (reader_.joinable()) reader_.join();
  }

  std::unique_ptr<host::ChildProcess> child_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> events_;
  std::string error_;
  bool ended_ = false;
};

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    for (std::size_t k = 0; k < 4; ++k) {
      out += i + k <= bytes.size() ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

// The paths of the requests after the first `skip`, with their Range header when they had one.
std::vector<std::string> paths_after(const std::vector<HttpRequest>& requests, std::size_t skip) {
  std::vector<std::string> paths;
  for (std::size_t i = skip; i < requests.size(); ++i) {
    paths.push_back(requests[i].path + (requests[i].header("range") ? " " + *requests[i].header("range") : ""));
  }
  return paths;
}

class FirstStartTest : public ::testing::Test {
 protected:
  fs::path model_file(std::size_t model) const {
    return app_data / "models" / "ocr" / "rapid-ppocrv5-mobile" / kit.models()[model].file_name;
  }

  TempDir temp;
  FirstStartKit kit{temp / "kit"};
  fs::path app_data = temp / "data" / "com.vellumorix.desktop.beta";
  fs::path venv_python = app_data / "ocr-venv" / "bin" / "python";
};

TEST_F(FirstStartTest, EmptyFolderToRecognitionWithAKilledModelDownloadResumedAndNothingFetchedTwice) {
  const auto& models = kit.models();
  const std::string runtime_path(sidecar::platform_profile().runtime_archive_path);
  const std::size_t held = 6'000'000;
  fs::path partial = fs::path(model_file(1)).replace_extension("download");

  // The first start is killed while the recognition model downloads.
  kit.hold_model_after(1, held);
  {
    ProvisioningRun first(app_data, kit.environment());
    auto deadline = std::chrono::steady_clock::now() + 180s;
    std::error_code ec;
    while (fs::file_size(partial, ec) != held && first.running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    if (!first.running()) FAIL() << "the first start ended early: " << first.failure().value_or("with success");
    ASSERT_EQ(fs::file_size(partial, ec), held) << "the recognition model's download never reached the held byte";
    first.kill();
    EXPECT_EQ(first.steps(),
              first_start_steps("Preparing managed Python 3.12 runtime...", "Preparing PP-OCRv5 ONNX models..."));
    auto runtime_downloads = first.downloads_of(kit.runtime_archive().size());
    ASSERT_FALSE(runtime_downloads.empty());
    EXPECT_EQ(runtime_downloads.back()["bytes_downloaded"], kit.runtime_archive().size());
  }
  kit.release_held();
  EXPECT_EQ(paths_after(kit.requests(), 0),
            (std::vector<std::string>{runtime_path, models[0].url_path, models[1].url_path}));
  EXPECT_EQ(read_file(model_file(0)), *models[0].bytes);

  // The next start finds the runtime and the venv in place and resumes the recognition model from
  // its partial file.
  std::size_t before = kit.requests().size();
  {
    ProvisioningRun second(app_data, kit.environment());
    ASSERT_EQ(second.failure(), std::nullopt);
    EXPECT_EQ(second.steps(), first_start_steps("Preparing PP-OCRv5 ONNX models...", "PP-OCRv5 ONNX models are ready"));
    auto resumed = second.downloads_of(models[1].bytes->size());
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.front()["bytes_downloaded"], held);
  }
  EXPECT_EQ(
      paths_after(kit.requests(), before),
      (std::vector<std::string>{models[1].url_path + " bytes=" + std::to_string(held) + "-", models[2].url_path}));
  for (std::size_t i = 0; i < models.size(); ++i) EXPECT_EQ(read_file(model_file(i)), *models[i].bytes) << i;
  EXPECT_FALSE(fs::exists(partial));

  // The OCR server runs from the venv and recognises through the stand-in engine.
  {
    fs::path sidecar = fs::path(VX_SOURCE_DIR) / "sidecar";
    fs::path models_dir = model_file(0).parent_path();
    auto token = sidecar::new_server_token();
    ASSERT_TRUE(token.ok());
    auto server =
        host::spawn_child(host::ChildSpec{.program = venv_python,
                                          .args = {(sidecar / "server.py").string()},
                                          .env = {{"VELLUMORIX_OCR_PORT", "0"},
                                                  {"VELLUMORIX_OCR_PROVIDER", "rapid"},
                                                  {"VELLUMORIX_RAPID_MODEL_ROOT_DIR", models_dir.string()},
                                                  {"VELLUMORIX_RAPID_DET_MODEL_PATH", model_file(0).string()},
                                                  {"VELLUMORIX_RAPID_REC_MODEL_PATH", model_file(1).string()},
                                                  {"VELLUMORIX_RAPID_CLS_MODEL_PATH", model_file(2).string()},
                                                  {"VELLUMORIX_STANDIN_OCR_LINES", R"(["Hello world", "Second"])"},
                                                  {"VELLUMORIX_OCR_TOKEN", *token}},
                                          .working_dir = sidecar,
                                          .stdout_mode = host::ChildOutput::Pipe,
                                          .stderr_mode = host::ChildOutput::Inherit});
    ASSERT_TRUE(server.ok()) << server.error().message;
    auto output = (*server)->take_stdout();
    sidecar::LineReader lines(*output);
    std::string origin;
    while (auto line = lines.next()) {
      const std::string listening = "Listening on ";
      if (auto at = line->find(listening); at != std::string::npos) {
        origin = line->substr(at + listening.size(), line->find(' ', at + listening.size()) - at - listening.size());
        break;
      }
    }
    ASSERT_FALSE(origin.empty()) << "the server never listened";

    // Health as the app probes it: each answer proves the server holds the token.
    auto probe = [&] {
      auto nonce = sidecar::new_probe_nonce();
      auto reply = sidecar::http_get(origin + "/health", 60s, sidecar::kHealthReplyLimit,
                                     {{std::string(sidecar::kNonceHeader), *nonce}});
      if (reply) {
        EXPECT_TRUE(sidecar::proof_matches(*token, *nonce, reply->header(sidecar::kProofHeader).value_or("")));
      }
      return reply;
    };
    auto deadline = std::chrono::steady_clock::now() + 120s;
    auto health = probe();
    while ((!health || health->status != 200) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      health = probe();
    }
    ASSERT_TRUE(health && health->status == 200) << (health ? health->body : health.error().message);
    EXPECT_EQ(nlohmann::json::parse(health->body)["ocr"], true) << health->body;

    // Two bands of ink: two words, then one (in red).
    fs::path picture = temp / "slide.png";
    e2e::write_png(picture, 400, 200, [](int x, int y) {
      bool first_row = y >= 30 && y < 60 && ((x >= 20 && x < 120) || (x >= 160 && x < 280));
      bool second_row = y >= 110 && y < 140 && x >= 20 && x < 150;
      return first_row ? e2e::Rgb{0, 0, 0} : second_row ? e2e::Rgb{220, 20, 20} : e2e::Rgb{255, 255, 255};
    });
    nlohmann::json request = {
        {"file", base64(read_file(picture))}, {"filename", "slide.png"}, {"fileType", "image/png"}};
    // The texts given first, then numbered lines: a second picture reads on from the first.
    for (const auto& texts : {std::vector<std::string>{"Hello world", "Second"}, {"Line 3", "Line 4"}}) {
      auto reply = sidecar::http_post_json(origin + "/ocr", request.dump(), 60s, sidecar::kRecognitionReplyLimit,
                                           {{"Authorization", "Bearer " + *token}});
      ASSERT_TRUE(reply.ok()) << reply.error().message;
      const std::string& body = reply->body;
      ASSERT_EQ(reply->status, 200) << body;
      auto page = nlohmann::json::parse(body)["pages"][0];
      EXPECT_EQ(page["width"], 400);
      ASSERT_EQ(page["lines"].size(), 2u) << body;
      EXPECT_EQ(page["lines"][0]["content"], texts[0]);
      EXPECT_EQ(page["lines"][1]["content"], texts[1]);
      EXPECT_EQ(page["lines"][0]["boundingPolygon"][0], (nlohmann::json{{"x", 20.0}, {"y", 30.0}}));
      EXPECT_EQ(page["lines"][0]["boundingPolygon"][2], (nlohmann::json{{"x", 280.0}, {"y", 60.0}}));
    }
    ASSERT_TRUE((*server)->kill().ok());
    (void)(*server)->wait();
  }

  // A third start finds everything in place and downloads nothing.
  before = kit.requests().size();
  ProvisioningRun third(app_data, kit.environment());
  ASSERT_EQ(third.failure(), std::nullopt);
  EXPECT_EQ(third.steps(), first_start_steps("PP-OCRv5 ONNX models are ready", "PP-OCRv5 ONNX models are ready"));
  EXPECT_EQ(paths_after(kit.requests(), before), std::vector<std::string>{});
}

// A start killed while pip installs takes pip with it: a pip left running would race the next
// start's own install into the same venv.
TEST_F(FirstStartTest, AStartKilledWhilePipInstallsLeavesNoPipRunning) {
  // Everything the run starts carries this variable; pip is the one run as "-m pip install".
  const std::string mark = "VELLUMORIX_TEST_RUN=" + temp.path().string();
  auto env = kit.environment();
  env["VELLUMORIX_TEST_RUN"] = temp.path().string();
  // pip stops itself before it starts, so it cannot end on its own before the start is killed.
  env["VELLUMORIX_TEST_HOLD_PIP"] = "1";
  auto pips = [&] {
    std::vector<int> found;
    for (int pid : e2e::find_processes_by_environment(mark)) {
      std::string command = process_file(pid, "cmdline");
      if (command.find(std::string("\0-m\0pip\0install\0", 16)) != std::string::npos) found.push_back(pid);
    }
    return found;
  };
  ProvisioningRun run(app_data, env);
  auto deadline = std::chrono::steady_clock::now() + 180s;
  while (pips().empty() && run.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  std::vector<int> running = pips();
  ASSERT_FALSE(running.empty()) << "pip never ran: " << run.failure().value_or("the run ended with success");
  run.kill();
  for (deadline = std::chrono::steady_clock::now() + 10s;
       !pips().empty() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
  }
  std::vector<int> left = pips();
  for (int pid : left) e2e::kill_process(pid);
  EXPECT_EQ(left, std::vector<int>{});
}

TEST_F(FirstStartTest, WithNoAnswerTheFirstStartStopsAtTheRuntimeDownloadAndInstallsNothing) {
  kit.refuse_downloads(true);
  ProvisioningRun run(app_data, kit.environment());
  EXPECT_EQ(run.failure(), "Downloading managed Python 3.12 runtime... download failed: HTTP 503 Service Unavailable");
  EXPECT_EQ(run.steps(), std::vector<SetupStep>{kRapidFirstStart.front()});
  EXPECT_EQ(paths_after(kit.requests(), 0),
            std::vector<std::string>{std::string(sidecar::platform_profile().runtime_archive_path)});
  EXPECT_FALSE(fs::exists(app_data / "python-runtime"));
  EXPECT_FALSE(fs::exists(app_data / "ocr-venv"));
}

}  // namespace
}  // namespace vx::testing
