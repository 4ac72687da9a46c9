// install_lama as the front end calls it: no arguments, null or the rejection text.
#include <gtest/gtest.h>

#include <future>

#include "lib/commands.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_files.hpp"

namespace vx {
namespace {

struct InstallLamaBridge : ::testing::Test {
  testing::TempDir root;
  std::shared_ptr<testing::FakeAppHandle> handle = std::make_shared<testing::FakeAppHandle>(root / "appdata");
  AppState state;
  Dispatcher dispatcher;

  void SetUp() override { register_commands(dispatcher, state); }

  std::pair<bool, std::string> call() {
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    host::Call call{"install_lama", nlohmann::json::object(),
                    std::make_shared<host::Responder>([promise](bool ok, const std::string& text) {
                      promise->set_value({ok, text});
                    })};
    EXPECT_TRUE(dispatcher.invoke_handler(std::move(call), handle));
    return promise->get_future().get();
  }
};

TEST_F(InstallLamaBridge, RejectsUntilTheEngineIsSetUpAndResolvesNullOnceInstalled) {
  EXPECT_EQ(call(), (std::pair<bool, std::string>{
                        false, "OCR engine is not set up yet. Please wait for initial setup to complete."}));
  EXPECT_TRUE(handle->events().empty());

  state.engine->lama_ready = true;
  EXPECT_EQ(call(), (std::pair<bool, std::string>{true, "null"}));
}

}  // namespace
}  // namespace vx
