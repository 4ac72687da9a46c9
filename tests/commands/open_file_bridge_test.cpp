// open_file as the front end calls it.
#include <gtest/gtest.h>

#include <future>

#include "lib/commands.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_files.hpp"

namespace vx {
namespace {

TEST(OpenFileBridge, PathsWithoutMetadataRejectWithThePathAsGiven) {
  Dispatcher dispatcher;
  register_commands(dispatcher, AppState{});
  auto handle = std::make_shared<testing::FakeAppHandle>();
  testing::TempDir temp;
  // Cut at its NUL, the second path would name the folder that exists; nothing is launched for it.
  for (const std::string& path : {std::string("/nonexistent-vx/cache/pptx/desktop-beta-1.pptx"),
                                  temp.path().string() + std::string(1, '\0') + "/deck.pptx"}) {
    std::promise<std::pair<bool, std::string>> answer;
    auto responder = std::make_shared<host::Responder>([&](bool ok, const std::string& text) {
      answer.set_value({ok, text});
    });
    host::Call call{"open_file", {{"path", path}}, responder};
    ASSERT_TRUE(dispatcher.invoke_handler(std::move(call), handle));
    EXPECT_EQ(answer.get_future().get(), std::make_pair(false, "File not found: " + path));
  }
}

}  // namespace
}  // namespace vx
