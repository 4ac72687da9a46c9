// open_file as the front end calls it.
#include <gtest/gtest.h>

#include <future>

#include "lib/commands.hpp"
#include "support/fake_app_handle.hpp"

namespace vx {
namespace {

TEST(OpenFileBridge, MissingPathRejectsWithThePathAsGiven) {
  Dispatcher dispatcher;
  register_commands(dispatcher, AppState{});
  auto handle = std::make_shared<testing::FakeAppHandle>();
  const std::string path = "/nonexistent-vx/cache/pptx/desktop-beta-1.pptx";

  std::promise<std::pair<bool, std::string>> answer;
  auto responder = std::make_shared<host::Responder>([&](bool ok, const std::string& text) {
    answer.set_value({ok, text});
  });
  host::Call call{"open_file", {{"path", path}}, responder};
  ASSERT_TRUE(dispatcher.invoke_handler(std::move(call), handle));
  EXPECT_EQ(answer.get_future().get(), std::make_pair(false, "File not found: " + path));
}

}  // namespace
}  // namespace vx
