#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "common/base64.hpp"
#include "config/app_context.hpp"
#include "host/call_gate.hpp"
#include "host/plugins/dialog_plugin.hpp"
#include "host/plugins/fs_plugin.hpp"
#include "host/user_folders.hpp"
#include "support/fake_app_handle.hpp"
#include "support/file_size_limit_posix.hpp"
#include "support/gate_calls.hpp"
#include "support/temp_files.hpp"

// Plugin calls as the bridge hands them to the host's one entry: the grant's check, the
// file-system scope over a home of its own, and dialog picks.

namespace vx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using Answer = testing::GateAnswer;

// The folders of the scope: a home whose name holds glob characters, a sibling that shares its
// name as text, a cache and a download folder of their own, and a folder outside all of them.
class PluginCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(temp_.path());
    home_ = root_ / "ho*me[1]";
    for (const fs::path& dir : {home_ / "docs", root_ / "ho*me[1]2", root_ / "hoXme[1]", root_ / "cache" / "app",
                                root_ / "dl", root_ / "outside"}) {
      fs::create_directories(dir);
    }
    fs::create_directory_symlink(root_ / "outside", home_ / "escape");
    fs::create_directory_symlink(home_ / "docs", root_ / "outside" / "into-home");
    folders_ = {{"HOME", home_}, {"APPCACHE", root_ / "cache" / "app"}, {"DOWNLOAD", root_ / "dl"}};
    const auto& allow = authority_->grant().global_scopes.at("fs").allow;
    scope_ = std::make_shared<host::FsScope>(host::scope_rules(allow, resolver()), std::vector<host::ScopeRule>{});

    host::PluginCommands plugins;
    host::add_fs_commands(plugins, scope_);
    host::add_dialog_commands(plugins, host::scripted_dialogs(nullptr, answers_), scope_);
    auto app_commands = [this](host::Call call, const host::AppHandlePtr&) {
      if (call.command != "local_ocr_status") return false;
      app_calls_++;
      call.responder->resolve(json{{"ready", false}});
      return true;
    };
    gate_ = std::make_unique<host::CallGate>(authority_, std::move(plugins), app_commands, listeners_, nullptr);
  }

  host::FolderResolver resolver() const {
    return [this](std::string_view variable) -> std::optional<fs::path> {
      auto it = folders_.find(std::string(variable));
      if (it == folders_.end()) return std::nullopt;
      return it->second;
    };
  }

  Answer call(const std::string& command, json args, const std::string& window = "main",
              const std::string& page = "vellumorix://localhost/workspace/images") {
    return testing::call_gate(*gate_, handle_, command, std::move(args), {window, page});
  }

  Answer write(const fs::path& path, std::string_view bytes) {
    return call("plugin:fs|write_file", {{"path", path.string()}, {"data", base64_encode(bytes)}});
  }

  testing::TempDir temp_;
  fs::path root_, home_;
  std::map<std::string, fs::path> folders_;
  std::shared_ptr<const host::PermissionAuthority> authority_ =
      std::make_shared<host::PermissionAuthority>(config::permission_authority());
  std::shared_ptr<host::FsScope> scope_;
  std::shared_ptr<host::EventListeners> listeners_ = std::make_shared<host::EventListeners>();
  std::shared_ptr<host::ScriptedDialogAnswers> answers_ = std::make_shared<host::ScriptedDialogAnswers>();
  host::AppHandlePtr handle_ = std::make_shared<testing::FakeAppHandle>();
  std::unique_ptr<host::CallGate> gate_;
  int app_calls_ = 0;
};

TEST_F(PluginCalls, TheGrantDecidesWhichPluginCallsRun) {
  const std::string main_page = "vellumorix://localhost/workspace/images";
  struct Row {
    const char* command;
    std::string window, page;
    std::string expected;
  };
  const Row rows[] = {
      {"plugin:window|set_title", "main", main_page, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:shell|execute", "main", main_page, "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:fs|read_file", "other", main_page, "Command plugin:fs|read_file not allowed by ACL"},
      {"plugin:fs|read_file", "main", "https://example.org/", "Command plugin:fs|read_file not allowed by ACL"},
      // The development server is never the app's own page.
      {"plugin:fs|read_file", "main", "http://localhost:1422/", "Command plugin:fs|read_file not allowed by ACL"},
      {"plugin:fs|read_file", "main", "vellumorix://localhostevil/", "Command plugin:fs|read_file not allowed by ACL"},
      {"plugin:window|title", "main", main_page, "Command plugin:window|title not found"},
      {"local_ocr_status", "main", "https://example.org/", host::kBridgeClosed},
      {"automation_dialog_answer", "main", main_page, "Command automation_dialog_answer not found"},
  };
  for (const Row& row : rows) {
    Answer answer = call(row.command, {{"path", (home_ / "docs" / "a").string()}}, row.window, row.page);
    EXPECT_FALSE(answer.ok) << row.command << " from " << row.window << " at " << row.page;
    EXPECT_EQ(answer.text, row.expected) << row.command << " from " << row.window << " at " << row.page;
  }
  EXPECT_EQ(app_calls_, 0);
  // The program's own command runs although the grant names it nowhere.
  EXPECT_EQ(call("local_ocr_status", json::object()).text, R"({"ready":false})");
  EXPECT_EQ(app_calls_, 1);
}

TEST_F(PluginCalls, ThePageListensThroughTheEventService) {
  EXPECT_EQ(call("plugin:event|listen", {{"event", "setup-progress"}, {"handler", 3}}).text, "3");
  EXPECT_TRUE(listeners_->wanted("setup-progress"));
  EXPECT_FALSE(listeners_->wanted("local-ocr-status"));
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "setup-progress"}, {"eventId", 3}}).text, "null");
  EXPECT_FALSE(listeners_->wanted("setup-progress"));
  EXPECT_FALSE(call("plugin:event|listen", {{"event", ""}, {"handler", 1}}).ok);
  EXPECT_EQ(call("plugin:event|listen", {{"event", "x"}, {"handler", 1}}, "other").text,
            "Command plugin:event|listen not allowed by ACL");
}

TEST_F(PluginCalls, TheScopeComparesResolvedPathsFolderByFolder) {
  struct Row {
    std::string path;
    bool admitted;
  };
  const std::string home = home_.string(), root = root_.string();
  const Row rows[] = {
      {home, true},
      {home + "/docs/deck.pptx", true},
      {home + "/new/folder/deck.pptx", true},
      {home + "//docs/./deck.pptx", true},
      {root + "/cache/app", true},
      {root + "/cache/app/pptx/deck.pptx", true},
      {root + "/dl/deck.pptx", true},  // reached by reads too, though only a write set names it
      {root + "/ho*me[1]2/deck.pptx", false},
      {root + "/hoXme[1]/deck.pptx", false},  // the glob characters are only characters
      {root + "/cache", false},
      {root + "/cache/other/deck.pptx", false},
      {root + "/outside/deck.pptx", false},
      {home + "/escape/deck.pptx", false},            // a link out of the home
      {root + "/outside/into-home/deck.pptx", true},  // a link into it
      {home + "/../outside/deck.pptx", false},
      {home + "/docs/../docs/deck.pptx", false},
      {"ho*me[1]/docs/deck.pptx", false},
      {"", false},
  };
  for (const Row& row : rows) {
    Answer answer = call("plugin:fs|exists", {{"path", row.path}});
    if (row.admitted) {
      EXPECT_TRUE(answer.ok) << row.path << ": " << answer.text;
    } else {
      EXPECT_EQ(answer.text, "forbidden path: " + row.path) << row.path;
    }
  }

  // A folder that does not resolve to a real folder other than the root admits nothing.
  folders_["HOME"] = "/";
  folders_["DOWNLOAD"] = "";
  folders_.erase("APPCACHE");
  EXPECT_TRUE(host::scope_rules(authority_->grant().global_scopes.at("fs").allow, resolver()).empty());
  folders_["DOWNLOAD"] = root_ / "dl";
  auto children = host::scope_rules({json{{"path", "$DOWNLOAD/*"}}, json{{"path", "DOWNLOAD/**"}}}, resolver());
  ASSERT_EQ(children.size(), 1u);
  EXPECT_TRUE(host::rule_admits(children[0], root_ / "dl" / "a"));
  EXPECT_FALSE(host::rule_admits(children[0], root_ / "dl" / "a" / "b"));
  EXPECT_FALSE(host::rule_admits(children[0], root_ / "dl"));
}

TEST_F(PluginCalls, FilesTravelWholeAndAFailedWriteLeavesTheOldFile) {
  std::string bytes(3 * 1024 * 1024 + 1, '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  fs::path folder = root_ / "cache" / "app" / "pptx" / "deep";
  EXPECT_EQ(call("plugin:fs|exists", {{"path", folder.string()}}).text, "false");
  EXPECT_TRUE(call("plugin:fs|mkdir", {{"path", folder.string()}, {"options", {{"recursive", true}}}}).ok);
  EXPECT_EQ(call("plugin:fs|exists", {{"path", folder.string()}}).text, "true");
  Answer again = call("plugin:fs|mkdir", {{"path", folder.string()}});
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.text.find("File exists"), std::string::npos) << again.text;

  fs::path deck = folder / "deck.pptx";
  ASSERT_TRUE(write(deck, bytes).ok);
  Answer read = call("plugin:fs|read_file", {{"path", deck.string()}});
  ASSERT_TRUE(read.ok) << read.text;
  EXPECT_EQ(base64_decode(json::parse(read.text).get<std::string>()), bytes);
  // The page's bytes arrive as a binary value (a Uint8Array through the bridge) and land the same.
  auto binary = [](std::string_view data) { return json::binary(std::vector<std::uint8_t>(data.begin(), data.end())); };
  fs::path raw = folder / "raw.pptx";
  ASSERT_TRUE(call("plugin:fs|write_file", {{"path", raw.string()}, {"data", binary(bytes)}}).ok);
  EXPECT_EQ(testing::read_file(raw), bytes);

  // A write that breaks off part-way, and one with bytes that are not base64, leave the file as it was.
  {
    testing::FileSizeLimit limit(1024 * 1024);
    ASSERT_TRUE(limit.active());
    Answer failed = write(deck, std::string(2 * 1024 * 1024, 'x'));
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.text.find("File too large"), std::string::npos) << failed.text;
    Answer failed_binary =
        call("plugin:fs|write_file", {{"path", deck.string()}, {"data", binary(std::string(2 * 1024 * 1024, 'x'))}});
    EXPECT_NE(failed_binary.text.find("File too large"), std::string::npos) << failed_binary.text;
  }
  Answer garbled = call("plugin:fs|write_file", {{"path", deck.string()}, {"data", "not base64!"}});
  EXPECT_EQ(garbled.text, "invalid args `data` for command `write_file`: expected the file's bytes in base64");
  EXPECT_EQ(testing::read_file(deck), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "no temporary file left";

  // Outside the scope nothing is touched.
  fs::path outside = root_ / "outside" / "keep.txt";
  std::ofstream(outside) << "old";
  EXPECT_EQ(write(outside, "new").text, "forbidden path: " + outside.string());
  EXPECT_EQ(testing::read_file(outside), "old");
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", outside.string()}}).text, "forbidden path: " + outside.string());
}

// Only regular files are read, and a FIFO with no writer does not hold the call; arguments of the
// wrong type get the dispatcher's words.
TEST_F(PluginCalls, ReadingRefusesWhatIsNotARegularFileAndMistypedArgumentsAreNamed) {
  fs::path fifo = home_ / "docs" / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path folder = home_ / "docs";
  for (const fs::path& path : {fifo, folder}) {
    Answer read = call("plugin:fs|read_file", {{"path", path.string()}});
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.text, "not a regular file: " + path.string());
  }

  const struct {
    const char* command;
    json args;
    std::string text;
  } rows[] = {
      {"plugin:fs|mkdir",
       {{"path", (folder / "a").string()}, {"options", {{"recursive", "yes"}}}},
       "invalid args `options` for command `mkdir`: invalid type: string \"yes\", expected a boolean"},
      {"plugin:fs|mkdir",
       {{"path", (folder / "a").string()}, {"options", 5}},
       "invalid args `options` for command `mkdir`: invalid type: integer `5`, expected a map"},
      {"plugin:fs|read_file",
       {{"path", true}},
       "invalid args `path` for command `read_file`: invalid type: boolean `true`, expected a string"},
  };
  for (const auto& row : rows) {
    Answer answer = call(row.command, row.args);
    EXPECT_FALSE(answer.ok) << row.args.dump();
    EXPECT_EQ(answer.text, row.text);
  }
  EXPECT_FALSE(fs::exists(folder / "a"));
}

TEST_F(PluginCalls, TheSaveDialogCompletesTheNameAndAdmitsExactlyThePick) {
  const json options = {
      {"options", {{"defaultPath", "slides.pptx"}, {"filters", {{{"name", "PowerPoint"}, {"extensions", {"pptx"}}}}}}}};
  fs::path typed = root_ / "outside" / "deck";
  answers_->push(typed.string());
  Answer saved = call("plugin:dialog|save", options);
  ASSERT_TRUE(saved.ok) << saved.text;
  fs::path final_path = root_ / "outside" / "deck.pptx";
  EXPECT_EQ(json::parse(saved.text), final_path.string());
  EXPECT_TRUE(write(final_path, "deck").ok);
  for (const fs::path& other : {typed, root_ / "outside" / "other.pptx", final_path / "x"}) {
    EXPECT_EQ(write(other, "x").text, "forbidden path: " + other.string());
  }

  // The completed name exists: the user is asked about that name; declining asks for a name again.
  answers_->push(typed.string());
  answers_->push(false);
  answers_->push(nullptr);
  EXPECT_EQ(call("plugin:dialog|save", options).text, "null");
  answers_->push(typed.string());
  answers_->push(true);
  EXPECT_EQ(json::parse(call("plugin:dialog|save", options).text), final_path.string());
  EXPECT_FALSE(answers_->take());

  // A name that already carries the extension, in any case, stays as typed.
  const host::FileFilter pptx{"PowerPoint", {"pptx"}, {}};
  EXPECT_EQ(host::with_filter_extension("/a/Deck.PPTX", &pptx), "/a/Deck.PPTX");
  EXPECT_EQ(host::with_filter_extension("/a/deck.v2", &pptx), "/a/deck.v2.pptx");
  EXPECT_EQ(host::with_filter_extension("/a/deck", nullptr), "/a/deck");

  // A folder pick admits the folder, not what lies in it.
  fs::path folder = root_ / "outside" / "history";
  fs::create_directory(folder);
  answers_->push(folder.string());
  EXPECT_EQ(json::parse(call("plugin:dialog|open", {{"options", {{"directory", true}}}}).text), folder.string());
  EXPECT_EQ(call("plugin:fs|exists", {{"path", folder.string()}}).text, "true");
  EXPECT_EQ(call("plugin:fs|exists", {{"path", (folder / "a").string()}}).text,
            "forbidden path: " + (folder / "a").string());
}

// A malformed option is refused with its own text before any dialog shows; the first one found
// is named.
TEST_F(PluginCalls, MalformedDialogOptionsAreRefusedBeforeAnyDialogShows) {
  const std::string save = "invalid args `options` for command `save`: ";
  const std::string open = "invalid args `options` for command `open`: ";
  const struct {
    const char* command;
    json options;
    std::string text;
  } rows[] = {
      {"plugin:dialog|save", {{"filters", "pptx"}}, save + "filters must be a list of {name, extensions}"},
      {"plugin:dialog|save",
       {{"filters", {{{"name", "P"}, {"extensions", {1}}}}}},
       save + "filters must be a list of {name, extensions}"},
      {"plugin:dialog|save", {{"title", 3}, {"defaultPath", false}}, save + "title must be a string"},
      {"plugin:dialog|save", {{"defaultPath", false}}, save + "defaultPath must be a string"},
      {"plugin:dialog|open", {{"defaultPath", 1}, {"multiple", "yes"}}, open + "defaultPath must be a string"},
      {"plugin:dialog|open", {{"directory", 1}}, open + "directory must be true or false"},
      {"plugin:dialog|open", {{"multiple", "yes"}}, open + "multiple must be true or false"},
  };
  answers_->push("/never/used");
  for (const auto& row : rows) {
    Answer answer = call(row.command, {{"options", row.options}});
    EXPECT_FALSE(answer.ok) << row.options.dump();
    EXPECT_EQ(answer.text, row.text) << row.options.dump();
  }
  EXPECT_TRUE(answers_->take());
}

// What the host emitted before the page listened goes to the event's first listener, in order, and
// to nobody else; a page that loads anew drops what was kept for the one before.
TEST(EventListeners, KeepEventsNobodyListenedToForTheirFirstListener) {
  host::EventListeners listeners;
  EXPECT_FALSE(listeners.wanted_or_kept("setup-progress", {{"percent", 5}}));
  listeners.page_loaded();  // the first page gets what came before it loaded
  EXPECT_FALSE(listeners.wanted_or_kept("other", 1));
  EXPECT_FALSE(listeners.wanted_or_kept("setup-progress", {{"percent", 0}}));
  EXPECT_EQ(listeners.listen("setup-progress", 1),
            (std::vector<nlohmann::ordered_json>{{{"percent", 5}}, {{"percent", 0}}}));
  EXPECT_TRUE(listeners.wanted_or_kept("setup-progress", 2));
  EXPECT_EQ(listeners.listen("setup-progress", 2), std::vector<nlohmann::ordered_json>{});
  // Heard once, an event is not kept while nobody listens.
  listeners.unlisten("setup-progress", 1);
  listeners.unlisten("setup-progress", 2);
  EXPECT_FALSE(listeners.wanted_or_kept("setup-progress", 3));
  EXPECT_EQ(listeners.listen("setup-progress", 4), std::vector<nlohmann::ordered_json>{});
  EXPECT_EQ(listeners.listen("other", 5), std::vector<nlohmann::ordered_json>{1});

  EXPECT_FALSE(listeners.wanted_or_kept("stale", 1));
  listeners.page_loaded();
  EXPECT_EQ(listeners.listen("stale", 6), std::vector<nlohmann::ordered_json>{});
  EXPECT_FALSE(listeners.wanted_or_kept("setup-progress", 6));
  EXPECT_EQ(listeners.listen("setup-progress", 7), std::vector<nlohmann::ordered_json>{6});
}

// A flood of one event keeps its newest, and never pushes out another event's last word.
TEST(EventListeners, AFloodKeepsTheNewestOfEachEvent) {
  host::EventListeners listeners;
  const int flood = 300;
  for (int i = 0; i < flood; ++i) {
    listeners.wanted_or_kept("setup-progress", i);
    if (i == 10) listeners.wanted_or_kept("local-ocr-status", "early");
  }
  listeners.wanted_or_kept("setup-progress", "failed");
  auto kept = listeners.listen("setup-progress", 1);
  ASSERT_EQ(kept.size(), host::EventListeners::kMaxKeptPerEvent);
  EXPECT_EQ(kept.front(), flood + 1 - static_cast<int>(host::EventListeners::kMaxKeptPerEvent));
  EXPECT_EQ(kept.back(), "failed");
  EXPECT_EQ(listeners.listen("local-ocr-status", 2), std::vector<nlohmann::ordered_json>{"early"});
}

}  // namespace
}  // namespace vx
