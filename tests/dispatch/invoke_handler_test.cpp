/*
 * Drives the command dispatcher as a bridge would: a call carries a command name, JSON arguments
 * and a responder, and its answer comes back through a future. The name is matched and the
 * arguments are checked before the registered body runs on another thread; the body's result or
 * failure then becomes the answer. The tests register bodies of their own, so what they check is
 * the dispatch around them.
 */
#include "lib/invoke_handler.hpp"

#include <gtest/gtest.h>

#include <future>

#include "support/fake_app_handle.hpp"

namespace vx {
namespace {

// With ok set, text is the result as JSON, so a string keeps its quotes; otherwise it is the plain
// error message.
struct Answer {
  bool ok;
  std::string text;
};

// Calls the dispatcher as the bridge does and waits for the one answer.
struct Bridge {
  Dispatcher dispatcher;
  std::shared_ptr<testing::FakeAppHandle> handle = std::make_shared<testing::FakeAppHandle>();

  // Blocks until the answer arrives; a body that the test itself must release later needs start()
  // instead.
  Answer call(const std::string& command, const nlohmann::json& args) { return start(command, args).get(); }

  std::future<Answer> start(const std::string& command, const nlohmann::json& args) {
    // The callback may run after this method has returned, so it shares ownership of the promise.
    auto promise = std::make_shared<std::promise<Answer>>();
    // set_value throws on a second answer, which fails the test.
    host::Call call{command, args, std::make_shared<host::Responder>([promise](bool ok, const std::string& t) {
                      promise->set_value({ok, t});
                    })};
    auto answer = promise->get_future();
    if (dispatcher.invoke_handler(std::move(call), handle)) return answer;
    // A responder dropped unanswered answers by itself, as the last test shows. The refusal
    // therefore gets a promise of its own, since the first one may be set already.
    std::promise<Answer> refused;
    refused.set_value({false, command_not_found(command)});
    return refused.get_future();
  }
};

// Registers every command with a body that echoes the arguments it received.
Bridge echo_bridge(std::vector<CommandArgs>* seen) {
  Bridge bridge;
  for (const CommandSpec& spec : command_table()) {
    bridge.dispatcher.register_body(spec.name, [seen](const host::AppHandlePtr&, const CommandArgs& args) {
      // Runs on the dispatcher's thread without a lock. The tests read the list only after call()
      // has returned, and the list must outlive the bridge's bodies.
      seen->push_back(args);
      return Result<CommandValue>(nullptr);
    });
  }
  return bridge;
}

TEST(CommandDispatch, UnknownOrUnregisteredNamesAreNotTaken) {
  std::vector<CommandArgs> seen;
  Bridge bridge = echo_bridge(&seen);
  // Names must match exactly: a capital letter or a trailing space is enough to be refused.
  for (const char* name : {"get_history_dir", "Open_file", "open_file ", ""}) {
    EXPECT_EQ(bridge.call(name, nlohmann::json::object()).text, std::string("Command ") + name + " not found");
  }
  // open_file is in the command table but has no body here, and gets the same answer as an unknown
  // name.
  Bridge empty;
  EXPECT_EQ(empty.call("open_file", {{"path", "/x"}}).text, "Command open_file not found");
  EXPECT_TRUE(seen.empty());
}

TEST(CommandDispatch, ArgumentErrorsRejectBeforeTheBodyRuns) {
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string rejection;
  };
  // In the first case historyDir is missing too, but it is optional and goes unmentioned. An
  // optional argument of the wrong type is still refused, as the 5 shows, and null is refused only
  // where a string is required.
  const std::vector<Case> cases = {
      {"save_history_file",
       {{"sourcePath", "/a.pptx"}},
       "invalid args `sourceKind` for command `save_history_file`: command save_history_file missing required key "
       "sourceKind"},
      {"save_history_file",
       {{"sourceKind", "pdf"}},
       "invalid args `sourcePath` for command `save_history_file`: command save_history_file missing required key "
       "sourcePath"},
      {"get_history_directory",
       {{"historyDir", 5}},
       "invalid args `historyDir` for command `get_history_directory`: invalid type: integer `5`, expected a string"},
      {"open_file",
       {{"path", nullptr}},
       "invalid args `path` for command `open_file`: invalid type: null, expected a string"},
      {"set_ocr_provider",
       {{"provider", true}},
       "invalid args `provider` for command `set_ocr_provider`: invalid type: boolean `true`, expected a string"},
      {"local_ocr_recognize",
       {{"file", "aGk="}, {"filename", 1.5}},
       "invalid args `filename` for command `local_ocr_recognize`: invalid type: floating point `1.5`, expected a "
       "string"},
      {"local_ocr_recognize",
       {{"file", "aGk="}, {"filename", "a.png"}, {"erasureMode", {1}}},
       "invalid args `erasureMode` for command `local_ocr_recognize`: invalid type: sequence, expected a string"},
      {"list_history_files",
       {{"historyDir", nlohmann::json::object()}},
       "invalid args `historyDir` for command `list_history_files`: invalid type: map, expected a string"},
  };
  std::vector<CommandArgs> seen;
  Bridge bridge = echo_bridge(&seen);
  for (const Case& c : cases) {
    Answer answer = bridge.call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.text, c.rejection);
  }
  EXPECT_TRUE(seen.empty());
}

TEST(CommandDispatch, ArgumentsAreTakenInTableOrderWithOptionalsAbsentOrNull) {
  std::vector<CommandArgs> seen;
  Bridge bridge = echo_bridge(&seen);
  EXPECT_TRUE(bridge.call("list_history_files", nlohmann::json::object()).ok);
  EXPECT_TRUE(bridge.call("list_history_files", {{"historyDir", nullptr}}).ok);
  EXPECT_TRUE(bridge
                  .call("save_history_file",
                        {{"sourceKind", "pdf"}, {"extra", 1}, {"sourcePath", "/a.pptx"}, {"historyDir", "/h"}})
                  .ok);
  EXPECT_TRUE(bridge.call("local_ocr_status", {{"anything", 1}}).ok);
  ASSERT_EQ(seen.size(), 4u);
  // An absent or null optional still takes its place, so bodies can index by position. A command
  // without arguments gets an empty list instead.
  EXPECT_EQ(seen[0], CommandArgs{std::nullopt});
  EXPECT_EQ(seen[1], CommandArgs{std::nullopt});
  // The order is that of the table (sourcePath, historyDir, sourceKind), not that of the JSON, and
  // the unknown key is ignored.
  EXPECT_EQ(seen[2], (CommandArgs{"/a.pptx", "/h", "pdf"}));
  EXPECT_TRUE(seen[3].empty());
}

TEST(CommandDispatch, ResultsAndBodyFailuresAreAnsweredOnce) {
  Bridge bridge;
  bridge.dispatcher.register_body("open_file", [](const host::AppHandlePtr&, const CommandArgs& args) {
    // path is required, so its place is filled whenever a body runs and can be dereferenced.
    if (*args[0] == "missing") return Result<CommandValue>(fail("File not found: missing"));
    if (*args[0] == "throws") throw std::runtime_error("body threw");
    return Result<CommandValue>(nullptr);
  });
  bridge.dispatcher.register_body("list_history_files", [](const host::AppHandlePtr&, const CommandArgs&) {
    return Result<CommandValue>(CommandValue::array({{{"size", 3}, {"name", "a.pptx"}}}));
  });
  Answer none = bridge.call("open_file", {{"path", "ok"}});
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.text, "null");
  // size stays before name, as the body wrote them; a plain nlohmann::json object would sort its
  // keys.
  EXPECT_EQ(bridge.call("list_history_files", {}).text, R"([{"size":3,"name":"a.pptx"}])");
  Answer failed = bridge.call("open_file", {{"path", "missing"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "File not found: missing");
  Answer threw = bridge.call("open_file", {{"path", "throws"}});
  EXPECT_FALSE(threw.ok);
  EXPECT_EQ(threw.text, "body threw");
}

TEST(CommandDispatch, QuickCommandsAnswerWhileMoreLongBodiesThanWorkersAreBlocked) {
  Bridge bridge;  // two shared workers
  // Declared after the bridge and so destroyed before it: if an assertion ends the test early, the
  // broken promise wakes the blocked bodies.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Registered as ordinary bodies, two of these calls would hold both shared workers and the quick
  // calls below would wait for the release.
  bridge.dispatcher.register_long_body("local_ocr_recognize",
                                       [released](const host::AppHandlePtr&, const CommandArgs&) {
                                         released.wait();
                                         return Result<CommandValue>("recognised");
                                       });
  bridge.dispatcher.register_body("list_history_files", [](const host::AppHandlePtr&, const CommandArgs&) {
    return Result<CommandValue>(CommandValue::array());
  });
  std::vector<std::future<Answer>> long_calls;
  for (int i = 0; i < 4; ++i) {
    long_calls.push_back(bridge.start("local_ocr_recognize", {{"file", "aGk="}, {"filename", "a.png"}}));
  }
  for (int i = 0; i < 3; ++i) {
    auto quick = bridge.start("list_history_files", nlohmann::json::object());
    ASSERT_EQ(quick.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(quick.get().text, "[]");
  }
  // A wait of zero only looks: the long calls are still open, so the quick answers did overtake
  // them.
  for (auto& call : long_calls) EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  for (auto& call : long_calls) EXPECT_EQ(call.get().text, R"("recognised")");
}

TEST(CommandDispatch, BodiesRunOffTheCallingThread) {
  Bridge bridge;
  std::thread::id body_thread;
  bridge.dispatcher.register_body("retry_ocr_setup", [&](const host::AppHandlePtr&, const CommandArgs&) {
    // Written on the other thread and read after call() has received the answer, which puts the
    // write before the read.
    body_thread = std::this_thread::get_id();
    return Result<CommandValue>(nullptr);
  });
  EXPECT_TRUE(bridge.call("retry_ocr_setup", {}).ok);
  EXPECT_TRUE(body_thread != std::this_thread::get_id());
}

TEST(CommandDispatch, ARespondentDroppedUnansweredRejects) {
  std::string text;
  // Starts as true so that a callback that never runs fails the test.
  bool ok = true;
  {
    host::Responder responder([&](bool o, const std::string& t) { ok = o, text = t; });
  }
  EXPECT_FALSE(ok);
  EXPECT_FALSE(text.empty());
}

}  // namespace
}  // namespace vx
