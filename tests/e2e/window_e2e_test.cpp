#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/webdriver.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the real program window through WebKitWebDriver, with the app's folders in a temporary
// home so the test never touches the user's.
class WindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("vellumorix-e2e-" + std::to_string(getpid()));
    fs::remove_all(home_);
    for (const char* dir : {"data", "cache", "config"}) fs::create_directories(home_ / dir);
    driver_ = std::make_unique<e2e::DriverProcess>(std::map<std::string, std::string>{
        {"XDG_DATA_HOME", (home_ / "data").string()},
        {"XDG_CACHE_HOME", (home_ / "cache").string()},
        {"XDG_CONFIG_HOME", (home_ / "config").string()}});
  }
  void TearDown() override {
    driver_.reset();
    fs::remove_all(home_);
  }

  std::unique_ptr<e2e::Session> start() {
    auto session = std::make_unique<e2e::Session>(driver_->base_url(), VX_APP_BINARY);
    EXPECT_TRUE(session->wait_for("window.__VELLUMORIX_HOST__ && document.querySelector('#root').childElementCount > 0",
                                  30s));
    return session;
  }

  // Calls a command through the page's bridge; gives {ok, value} or {ok, error, type}.
  static nlohmann::json call(e2e::Session& session, const std::string& command, const std::string& args) {
    return session.execute_async("window.__VELLUMORIX_HOST__.invoke(" + nlohmann::json(command).dump() + ", " + args +
                                 ").then((value) => done({ok: true, value}), (error) => done({ok: false, error, type: "
                                 "typeof error}));");
  }

  fs::path home_;
  std::unique_ptr<e2e::DriverProcess> driver_;
};

TEST_F(WindowE2E, ServesThePageAndAnswersCommandsThroughTheBridge) {
  auto session = start();
  EXPECT_EQ(session->url(), "vellumorix://localhost/index.html");
  EXPECT_EQ(session->execute("return document.title;"), "Vellumorix Desktop Beta");

  nlohmann::json missing = call(*session, "no_such_command", "{}");
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["type"], "string");
  EXPECT_EQ(missing["error"], "Command no_such_command not found");

  nlohmann::json history = call(*session, "get_history_directory", "{historyDir: null}");
  EXPECT_EQ(history["ok"], true) << history.dump();
  EXPECT_EQ(history["value"], (home_ / "data" / "com.vellumorix.desktop.beta" / "History").string());

  nlohmann::json bad = call(*session, "get_history_directory", "{historyDir: 5}");
  EXPECT_EQ(bad["error"],
            "invalid args `historyDir` for command `get_history_directory`: invalid type: integer `5`, expected a "
            "string");

  // Routes of the front end serve the page; the window never leaves the app's origin.
  session->navigate("vellumorix://localhost/settings");
  EXPECT_TRUE(session->wait_for("document.querySelector('#root') && window.__VELLUMORIX_HOST__", 10s));
  session->execute("location.href = 'file:///etc/hostname'; return null;");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(session->url(), "vellumorix://localhost/settings");
}

TEST_F(WindowE2E, ClosingTheWindowEndsTheProgram) {
  auto session = start();
  const std::string program = std::filesystem::canonical(VX_APP_BINARY).string();
  int pid = e2e::find_process_by_exe(program);
  ASSERT_GT(pid, 0);
  session->close_window();
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (fs::exists("/proc/" + std::to_string(pid)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

TEST_F(WindowE2E, BrowserStorageSurvivesARestart) {
  {
    auto session = start();
    session->execute("localStorage.setItem('vellumorix.e2e', 'kept'); return null;");
    session->close();
  }
  auto session = start();
  EXPECT_EQ(session->execute("return localStorage.getItem('vellumorix.e2e');"), "kept");
}

}  // namespace
}  // namespace vx
