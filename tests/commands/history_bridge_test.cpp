// The history commands as the front end calls them: JSON arguments in, JSON answer or
// rejection text out.
#include <gtest/gtest.h>

#include <future>

#include "lib/commands.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_files.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Both forms are kept because parsing into nlohmann::json sorts an object's members: value serves
// for comparing content, and only text still shows the order in which they were sent.
struct Answer {
  bool ok;
  nlohmann::json value;  // the result, or the rejection text as a string
  std::string text;      // the answer as the page receives it
};

// The handle's initializer uses root, so root has to be declared before it. call() reads handle
// anew each time, which lets a test swap it after the commands are registered.
struct HistoryBridge : ::testing::Test {
  TempDir root;
  std::shared_ptr<testing::FakeAppHandle> handle = std::make_shared<testing::FakeAppHandle>(root / "appdata");
  Dispatcher dispatcher;

  void SetUp() override { register_commands(dispatcher, AppState{}); }

  Answer call(const std::string& command, const nlohmann::json& args) {
    // The promise is shared with the responder, so it lives as long as either needs it, and get()
    // below waits for the answer even if it comes from another thread. A rejection is plain text
    // and not JSON, so it is wrapped as a string instead of parsed.
    auto promise = std::make_shared<std::promise<Answer>>();
    host::Call call{command, args, std::make_shared<host::Responder>([promise](bool ok, const std::string& text) {
                      promise->set_value({ok, ok ? nlohmann::json::parse(text) : nlohmann::json(text), text});
                    })};
    EXPECT_TRUE(dispatcher.invoke_handler(std::move(call), handle)) << command;
    return promise->get_future().get();
  }
};

TEST_F(HistoryBridge, AbsentAndNullFolderBothMeanTheDefault) {
  const std::string expected = (root / "appdata" / "History").string();
  for (const nlohmann::json& args : {nlohmann::json::object(), nlohmann::json{{"historyDir", nullptr}}}) {
    Answer dir = call("get_history_directory", args);
    ASSERT_TRUE(dir.ok) << dir.value;
    EXPECT_EQ(dir.value, expected);
    Answer list = call("list_history_files", args);
    ASSERT_TRUE(list.ok) << list.value;
    // A history folder with nothing saved in it lists as an empty array and is not an error.
    EXPECT_EQ(list.value, nlohmann::json::array());
  }
}

TEST_F(HistoryBridge, SavedFileAppearsInTheListAsTheSameRecord) {
  const fs::path source = root / "desktop-beta-1.pptx";
  write_file(source, "pptx");
  const std::string folder = (root / "chosen").string();

  // The source kind becomes part of the new file's name, and the record's path is the chosen
  // folder joined with that name.
  Answer saved =
      call("save_history_file", {{"sourceKind", "pdf"}, {"historyDir", folder}, {"sourcePath", source.string()}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_TRUE(saved.value["name"].get<std::string>().starts_with("vellumorix-pdf-"));
  EXPECT_EQ(saved.value["path"], (fs::path(folder) / saved.value["name"].get<std::string>()).string());
  // The four bytes of "pptx" written above.
  EXPECT_EQ(saved.value["size"], 4);
  EXPECT_TRUE(saved.value["modified"].is_number_unsigned());
  // The record's fields reach the page in their own order.
  EXPECT_TRUE(saved.text.starts_with("{\"name\":")) << saved.text;
  EXPECT_LT(saved.text.find("\"path\":"), saved.text.find("\"size\":"));
  EXPECT_LT(saved.text.find("\"size\":"), saved.text.find("\"modified\":"));

  Answer list = call("list_history_files", {{"historyDir", folder}});
  ASSERT_TRUE(list.ok) << list.value;
  // The whole record has to match, modification time included, so the page can treat a saved
  // record and a listed one as the same.
  EXPECT_EQ(list.value, nlohmann::json::array({saved.value}));
}

TEST_F(HistoryBridge, FailuresRejectWithTheBodyText) {
  const std::string missing = (root / "missing.pptx").string();
  Answer saved = call("save_history_file", {{"sourcePath", missing}, {"sourceKind", "images"}});
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.value, "Generated file not found: " + missing);

  // This handle is made without an app data folder, so the default cannot be resolved. That the
  // call fails for this reason shows that a blank folder counts as none given, like an absent or
  // null one.
  auto unresolvable = std::make_shared<testing::FakeAppHandle>();
  handle = unresolvable;
  Answer dir = call("get_history_directory", {{"historyDir", " "}});
  EXPECT_FALSE(dir.ok);
  EXPECT_EQ(dir.value, "Unable to resolve app data directory: unknown path");
}

TEST_F(HistoryBridge, PathsWithANulAreRefusedAndNothingIsCreated) {
  const fs::path source = root / "desktop-beta-1.pptx";
  write_file(source, "pptx");
  // Cut at the NUL, every path here would name a folder or file other than the one given.
  const std::string nul(1, '\0');
  // Joining std::string values keeps the NUL and what follows it; a plain character literal would
  // end there.
  const std::string folder = (root / "chosen").string() + nul + "/elsewhere";
  const std::string folder_refused =
      "Unable to create history directory " + folder + ": the path contains a NUL character";
  const std::string source_with_nul = source.string() + nul + ".other";
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string rejection;
  };
  // The two save cases each spoil one path and leave the other usable, so each refusal can be
  // traced to the path it names. The folder is refused in the same words by all three commands.
  const std::vector<Case> cases = {
      {"get_history_directory", {{"historyDir", folder}}, folder_refused},
      {"list_history_files", {{"historyDir", folder}}, folder_refused},
      {"save_history_file",
       {{"sourcePath", source_with_nul}, {"historyDir", root.path().string()}, {"sourceKind", "pdf"}},
       "Generated file not found: " + source_with_nul},
      {"save_history_file",
       {{"sourcePath", source.string()}, {"historyDir", folder}, {"sourceKind", "pdf"}},
       folder_refused},
  };
  for (const Case& c : cases) {
    Answer answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command << ": " << answer.text;
    // The comparison covers the full length, so a message cut at the NUL would fail here.
    EXPECT_EQ(answer.value, c.rejection) << c.command;
  }
  // A path cut at its NUL would have created "chosen" in this folder, and a save into the root
  // would have left a second file, so the source must be the only entry.
  std::vector<fs::path> entries(fs::directory_iterator(root.path()), fs::directory_iterator());
  EXPECT_EQ(entries, std::vector<fs::path>{source}) << "no folder was created and nothing was saved";
}

}  // namespace
}  // namespace vx
