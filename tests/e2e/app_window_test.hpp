#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "e2e/webdriver.hpp"

namespace vx::e2e {

// A test that starts the real program under WebDriver with data, cache and configuration folders
// of its own, removed afterwards.
class AppWindowTest : public ::testing::Test {
 protected:
  static constexpr char kAppId[] = "com.vellumorix.desktop.beta";

  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() /
            ("vellumorix-e2e-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(std::random_device{}()));
    std::filesystem::remove_all(home_);
    for (const char* dir : {"data/applications", "cache", "config"}) std::filesystem::create_directories(home_ / dir);
    driver_ = std::make_unique<DriverProcess>(environment(), small_disk());
  }
  // The program's environment: its own folders, then extra_environment(), which may override them.
  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", (home_ / "data").string()},
                                           {"XDG_CACHE_HOME", (home_ / "cache").string()},
                                           {"XDG_CONFIG_HOME", (home_ / "config").string()}};
    for (auto& [key, value] : extra_environment()) env[key] = value;
    return env;
  }
  // Further variables for the program's environment.
  virtual std::map<std::string, std::string> extra_environment() const { return {}; }
  // A folder the program sees as a small disk of its own, if any.
  virtual std::optional<SmallDisk> small_disk() const { return std::nullopt; }
  void TearDown() override {
    driver_.reset();
    remove_home();
  }
  // The web view's helpers end on their own a moment after the program (at once or killed), and
  // may still write their shader cache into the folders while they do: removal is tried again
  // until nothing is left.
  void remove_home() const {
    std::error_code error;
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::filesystem::remove_all(home_, error);
      if (!error) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "The test's folders could not be removed: " << home_ << ": " << error.message();
  }

  // A session on a new program window, once its frame stands.
  std::unique_ptr<Session> start() {
    if (!driver_) driver_ = std::make_unique<DriverProcess>(environment(), small_disk());
    auto session = std::make_unique<Session>(driver_->base_url(), VX_APP_BINARY);
    EXPECT_TRUE(session->wait_for("document.querySelector('aside nav') !== null", std::chrono::seconds(30)));
    return session;
  }

  static std::string text_of(Session& session, const std::string& selector) {
    nlohmann::json text = session.execute("const e = document.querySelector(" + nlohmann::json(selector).dump() +
                                          "); return e ? e.textContent : null;");
    return text.is_string() ? text.get<std::string>() : "";
  }

  std::filesystem::path home_;
  std::unique_ptr<DriverProcess> driver_;
};

}  // namespace vx::e2e
