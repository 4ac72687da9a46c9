#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "e2e/app_window_test.hpp"
#include "e2e/fixture_files.hpp"
#include "fake_python.hpp"

// The OCR engine in the real program: an app data folder laid out as a finished installation (its
// Python faked), the real OCR server with the test recogniser, and the page asking for status and
// recognition through the bridge.

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class EngineE2E : public e2e::AppWindowTest {
 protected:
  std::map<std::string, std::string> extra_environment() const override {
    return {{"VELLUMORIX_OCR_TEST_RECOGNIZER", VX_SOURCE_DIR "/sidecar/tests/fake_recognizer.py"}};
  }

  // The pids of processes whose environment names this test's cache folder for the OCR server.
  std::vector<int> server_processes() const {
    const std::string marker = "HF_HOME=" + (home_ / "data" / kAppId / "hf-cache").string();
    std::vector<int> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      int pid = std::atoi(entry.path().filename().c_str());
      if (pid <= 0) continue;
      std::ifstream in(entry.path() / "environ", std::ios::binary);
      std::string environ((std::istreambuf_iterator<char>(in)), {});
      if (environ.find(marker + '\0') != std::string::npos) pids.push_back(pid);
    }
    return pids;
  }

  static std::string base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
      out += digits[(n >> 18) & 63];
      out += digits[(n >> 12) & 63];
      out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
      out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
  }
};

TEST_F(EngineE2E, TheServerStartsAnswersRecognitionAndEndsWithTheWindow) {
  testing::FakePython python(home_ / "fake-python");
  testing::lay_out_finished_installation(python, home_ / "data" / kAppId);

  auto session = start();
  session->execute(
      "window.statusEvents = [];"
      "window.__VELLUMORIX_HOST__.listen('local-ocr-status', (e) => window.statusEvents.push(e.payload));"
      "return null;");
  const std::string status_ready =
      "(async () => { const s = await window.__VELLUMORIX_HOST__.invoke('local_ocr_status', {});"
      " window.lastStatus = s; return s.ready && s.ocr_ready; })(), window.lastStatus?.ready && "
      "window.lastStatus?.ocr_ready";
  ASSERT_TRUE(session->wait_for(status_ready, 90s)) << session->execute("return window.lastStatus ?? null;").dump();
  nlohmann::json status = session->execute("return window.lastStatus;");
  EXPECT_EQ(status["venv_ready"], true);
  EXPECT_EQ(status["rapid_ready"], true);
  EXPECT_EQ(status["ocr_provider"], "rapid");
  ASSERT_TRUE(session->wait_for("window.statusEvents.some((s) => s.ready && s.ocr_ready)", 30s));
  nlohmann::json keys = session->execute("return Object.keys(window.statusEvents.at(-1));");
  EXPECT_EQ(keys, nlohmann::json::parse(R"(["ready","ocr_ready","url","message","model","runtime","ocr_provider",
      "ocr_model_type","rapid_ready","paddle_ready","venv_ready","lama_ready"])"));
  ASSERT_EQ(server_processes().size(), 1u);

  fs::path picture = home_ / "slide.png";
  e2e::write_png(picture, 64, 48, [](int, int) { return e2e::Rgb{250, 250, 250}; });
  std::ifstream in(picture, std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), {});
  nlohmann::json answer = session->execute_async(
      "window.__VELLUMORIX_HOST__.invoke('local_ocr_recognize', {file: " + nlohmann::json(base64(png)).dump() +
      ", filename: 'slide.png', erasureMode: null}).then((v) => done({ok: true, v}), (e) => done({ok: false, e}));");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["v"]["status"], "ok");
  EXPECT_EQ(answer["v"]["pages"][0]["width"], 64);
  EXPECT_EQ(answer["v"]["pages"][0]["height"], 48);

  session->close_window();
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!server_processes().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(server_processes().empty());
}

}  // namespace
}  // namespace vx
