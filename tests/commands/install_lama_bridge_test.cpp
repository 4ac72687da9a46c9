// install_lama as the front end calls it: no arguments, null or the rejection text.
#include <gtest/gtest.h>

#include <future>

#include "fake_python.hpp"
#include "lib/commands.hpp"
#include "loopback_http_server.hpp"
#include "sidecar/provisioning/lama_install.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_files.hpp"

namespace vx {
namespace {

// The test keeps its own state beside the registered commands. The engine is reached through a
// pointer, so what a test changes in state.engine after SetUp is seen by the next call.
struct InstallLamaBridge : ::testing::Test {
  testing::TempDir root;
  std::shared_ptr<testing::FakeAppHandle> handle = std::make_shared<testing::FakeAppHandle>(root / "appdata");
  AppState state;
  Dispatcher dispatcher;

  void SetUp() override { register_commands(dispatcher, state); }

  // The answer stays unparsed, so a command that resolves with null gives the text "null".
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

  // The flag alone decides here: nothing has been installed, yet the call now resolves.
  state.engine->lama_ready = true;
  EXPECT_EQ(call(), (std::pair<bool, std::string>{true, "null"}));
}

TEST_F(InstallLamaBridge, AnInstallThatDidTheWorkAnnouncesTheEngineStatus) {
  testing::FakePython python(root / "fake-python");
  testing::lay_out_finished_installation(python, root / "appdata");
  std::vector<std::string> modules = testing::kRapidModules;
  modules.emplace_back("torch");
  python.install_interpreter(root / "appdata" / "ocr-venv" / "bin" / "python", "3.12.13", modules);
  testing::LoopbackHttpServer server;
  // The body is filler of exactly kLamaModelBytes bytes.
  server.serve_bytes("/big-lama.pt", std::make_shared<const std::string>(sidecar::kLamaModelBytes, 'L'));
  // Set before the call, so that the download goes to the local server.
  state.engine->settings.lama_model_url = server.url("/big-lama.pt");

  EXPECT_EQ(call(), (std::pair<bool, std::string>{true, "null"}));
  auto events = handle->events();
  // Must hold before back() is used, which is undefined on an empty list. Only the last event is
  // checked, so others may come before it.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, "local-ocr-status");
  EXPECT_EQ(events.back().second["lama_ready"], true);

  // Already installed: nothing to announce.
  std::size_t sent = handle->events().size();
  EXPECT_EQ(call(), (std::pair<bool, std::string>{true, "null"}));
  EXPECT_EQ(handle->events().size(), sent);
}

}  // namespace
}  // namespace vx
