#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "e2e/app_window_test.hpp"
#include "e2e/fixture_files.hpp"
#include "fake_python.hpp"
#include "support/process_stat_linux.hpp"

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

  // The OCR servers of this test's program: the processes whose environment names its cache folder.
  std::vector<int> server_processes() const {
    return e2e::find_processes_by_environment("HF_HOME=" + (home_ / "data" / kAppId / "hf-cache").string());
  }

  // Whether every OCR server of this test's program has ended within `limit`.
  bool servers_end_within(std::chrono::milliseconds limit) const {
    for (auto deadline = std::chrono::steady_clock::now() + limit; !server_processes().empty();) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  static nlohmann::json invoke(e2e::Session& session, const std::string& command, const std::string& args) {
    return session.execute_async("window.__VELLUMORIX_HOST__.invoke(" + nlohmann::json(command).dump() + ", " + args +
                                 ").then((v) => done({ok: true, v}), (e) => done({ok: false, e}));");
  }

  // Lays out the installation, opens the window and gives the first status that reports the engine
  // ready (or the last one seen).
  nlohmann::json start_with_engine(std::unique_ptr<e2e::Session>& session) {
    testing::FakePython python(home_ / "fake-python");
    testing::lay_out_finished_installation(python, home_ / "data" / kAppId);
    session = start();
    nlohmann::json status;
    for (auto deadline = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < deadline;) {
      status = invoke(*session, "local_ocr_status", "{}");
      if (status["ok"] == true && status["v"]["ready"] == true && status["v"]["ocr_ready"] == true) break;
      std::this_thread::sleep_for(250ms);
    }
    return status;
  }

  std::string slide_png() const {
    fs::path picture = home_ / "slide.png";
    e2e::write_png(picture, 64, 48, [](int, int) { return e2e::Rgb{250, 250, 250}; });
    std::ifstream in(picture, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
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
  std::unique_ptr<e2e::Session> session;
  nlohmann::json status = start_with_engine(session)["v"];
  ASSERT_EQ(status["ready"], true) << status.dump();
  EXPECT_EQ(status["ocr_ready"], true);
  EXPECT_EQ(status["venv_ready"], true);
  EXPECT_EQ(status["rapid_ready"], true);
  EXPECT_EQ(status["ocr_provider"], "rapid");
  // The health watch sends the status every 5 s.
  session->execute(
      "window.statusEvents = [];"
      "window.__VELLUMORIX_HOST__.listen('local-ocr-status', (e) => window.statusEvents.push(e.payload));"
      "return null;");
  ASSERT_TRUE(session->wait_for("window.statusEvents?.some((s) => s.ready && s.ocr_ready)", 30s));
  nlohmann::json keys = session->execute("return Object.keys(window.statusEvents.at(-1));");
  EXPECT_EQ(keys, nlohmann::json::parse(R"(["ready","ocr_ready","url","message","model","runtime","ocr_provider",
      "ocr_model_type","rapid_ready","paddle_ready","venv_ready","lama_ready"])"));
  ASSERT_EQ(server_processes().size(), 1u);

  nlohmann::json answer =
      invoke(*session, "local_ocr_recognize",
             "{file: " + nlohmann::json(base64(slide_png())).dump() + ", filename: 'slide.png', erasureMode: null}");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["v"]["status"], "ok");
  EXPECT_EQ(answer["v"]["pages"][0]["width"], 64);
  EXPECT_EQ(answer["v"]["pages"][0]["height"], 48);

  session->close_window();
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!server_processes().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(server_processes().empty());
}

// The same with a test recogniser that takes 8 s to load.
class SlowEngineE2E : public EngineE2E {
 protected:
  std::map<std::string, std::string> extra_environment() const override {
    auto env = EngineE2E::extra_environment();
    env["VELLUMORIX_FAKE_OCR_LOAD_SECONDS"] = "8";
    return env;
  }
};

TEST_F(SlowEngineE2E, ARecognitionAskedWhileTheEngineLoadsWaitsForItInsteadOfRestartingTheServer) {
  testing::FakePython python(home_ / "fake-python");
  testing::lay_out_finished_installation(python, home_ / "data" / kAppId);
  auto session = start();
  std::vector<int> servers;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       servers.empty() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
    servers = server_processes();
  }
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_NE(invoke(*session, "local_ocr_status", "{}")["v"]["ocr_ready"], true);

  nlohmann::json answer =
      invoke(*session, "local_ocr_recognize",
             "{file: " + nlohmann::json(base64(slide_png())).dump() + ", filename: 'slide.png', erasureMode: null}");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["v"]["pages"][0]["width"], 64);
  EXPECT_EQ(server_processes(), servers);  // the same server, loaded, not a new one
}

TEST_F(EngineE2E, TheServerDiesWithAProgramThatIsKilled) {
  std::unique_ptr<e2e::Session> session;
  ASSERT_EQ(start_with_engine(session)["v"]["ready"], true);
  std::vector<int> servers = server_processes();
  ASSERT_EQ(servers.size(), 1u);
  int program = e2e::parent_of(servers[0]);
  ASSERT_EQ(fs::canonical("/proc/" + std::to_string(program) + "/exe"), fs::canonical(VX_APP_BINARY));

  e2e::kill_process(program);
  EXPECT_TRUE(servers_end_within(20s));
}

// In the running program, beside the web view's own processes: a server whose watcher is killed
// ends with it at once, the program goes on, and the next recognition starts a new server under a
// watcher of its own.
TEST_F(EngineE2E, AServerWhoseWatcherIsKilledEndsAndTheNextRecognitionStartsANewOne) {
  std::unique_ptr<e2e::Session> session;
  ASSERT_EQ(start_with_engine(session)["v"]["ready"], true);
  std::vector<int> servers = server_processes();
  ASSERT_EQ(servers.size(), 1u);
  auto server = testing::process_stat(servers[0]);
  ASSERT_TRUE(server);
  const int watcher = server->group;
  ASSERT_NE(watcher, servers[0]);
  ASSERT_EQ(e2e::parent_of(watcher), server->parent);  // both children of the program

  e2e::kill_process(watcher);
  ASSERT_TRUE(servers_end_within(5s));
  ASSERT_FALSE(testing::process_gone(server->parent));

  nlohmann::json answer =
      invoke(*session, "local_ocr_recognize",
             "{file: " + nlohmann::json(base64(slide_png())).dump() + ", filename: 'slide.png', erasureMode: null}");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  std::vector<int> after = server_processes();
  ASSERT_EQ(after.size(), 1u);
  auto restarted = testing::process_stat(after[0]);
  ASSERT_TRUE(restarted);
  EXPECT_NE(restarted->group, watcher);
  EXPECT_NE(restarted->group, after[0]);
}

}  // namespace
}  // namespace vx
