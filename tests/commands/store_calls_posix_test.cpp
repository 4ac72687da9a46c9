#include <gtest/gtest.h>

#include <fstream>

#include "config/app_context.hpp"
#include "host/call_gate.hpp"
#include "host/plugins/store_plugin.hpp"
#include "support/fake_app_handle.hpp"
#include "support/file_size_limit_posix.hpp"
#include "support/gate_calls.hpp"
#include "support/temp_files.hpp"

// The store plugin's commands as the page calls them, through the host's one entry: stores in
// files under an app data folder of the test's own, kept across a restart of the program.

namespace vx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Answer {
  bool ok;
  json value;        // the result, when ok
  std::string text;  // the rejection, otherwise
};

class StoreCalls : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // A fresh gate and fresh stores over the app data folder, as a new run of the program has; the
  // system may name the folder through a link.
  void start(const fs::path& named_data = {}) {
    host::PluginCommands plugins;
    host::add_store_commands(plugins);
    gate_ = std::make_unique<host::CallGate>(authority_, std::move(plugins), nullptr,
                                             std::make_shared<host::EventListeners>(), nullptr);
    handle_ = std::make_shared<testing::FakeAppHandle>(named_data.empty() ? data_ : named_data);
  }

  Answer call(const std::string& command, json args, const std::string& window = "main") {
    testing::GateAnswer answer =
        testing::call_gate(*gate_, handle_, "plugin:store|" + command, std::move(args), {.window = window});
    return answer.ok ? Answer{true, json::parse(answer.text), ""} : Answer{false, nullptr, answer.text};
  }

  // The value of a call that must succeed.
  json ok(const std::string& command, json args) {
    Answer answer = call(command, args);
    EXPECT_TRUE(answer.ok) << command << " " << args.dump() << ": " << answer.text;
    return answer.value;
  }

  testing::TempDir temp_;
  fs::path data_ = temp_ / "data";
  std::shared_ptr<const host::PermissionAuthority> authority_ =
      std::make_shared<host::PermissionAuthority>(config::permission_authority());
  std::unique_ptr<host::CallGate> gate_;
  host::AppHandlePtr handle_;
};

TEST_F(StoreCalls, EntriesRoundTripAndResetGoesBackToTheDefaults) {
  json rid = ok("load", {{"path", "settings.json"}, {"options", {{"defaults", {{"theme", "dark"}, {"zoom", 1}}}}}});
  ASSERT_TRUE(rid.is_number_unsigned());
  // The same file is the same store, however its path is written; nothing is written yet.
  EXPECT_EQ(ok("load", {{"path", "./settings.json"}}), rid);
  EXPECT_EQ(ok("get_store", {{"path", "settings.json"}}), rid);
  EXPECT_EQ(ok("get_store", {{"path", "other.json"}}), nullptr);
  EXPECT_FALSE(fs::exists(data_));

  const json r = {{"rid", rid}};
  EXPECT_EQ(ok("entries", r), json::parse(R"([["theme", "dark"], ["zoom", 1]])"));
  const json deck = {{"title", "Q3"}, {"slides", {1, 2.5, "x", nullptr, true}}};
  EXPECT_EQ(ok("set", {{"rid", rid}, {"key", "deck"}, {"value", deck}}), nullptr);
  EXPECT_EQ(ok("set", {{"rid", rid}, {"key", "empty"}, {"value", nullptr}}), nullptr);
  EXPECT_EQ(ok("set", {{"rid", rid}, {"key", "theme"}, {"value", "light"}}), nullptr);
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "deck"}}), json::array({deck, true}));
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "empty"}}), json::array({nullptr, true}));
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "absent"}}), json::array({nullptr, false}));
  EXPECT_EQ(ok("has", {{"rid", rid}, {"key", "empty"}}), true);
  EXPECT_EQ(ok("has", {{"rid", rid}, {"key", "absent"}}), false);
  // Keys keep the order they were first set in.
  EXPECT_EQ(ok("keys", r), json::parse(R"(["theme", "zoom", "deck", "empty"])"));
  EXPECT_EQ(ok("values", r), json::array({"light", 1, deck, nullptr}));
  EXPECT_EQ(ok("length", r), 4);
  EXPECT_EQ(ok("delete", {{"rid", rid}, {"key", "zoom"}}), true);
  EXPECT_EQ(ok("delete", {{"rid", rid}, {"key", "zoom"}}), false);
  EXPECT_EQ(ok("length", r), 3);
  EXPECT_EQ(ok("clear", r), nullptr);
  EXPECT_EQ(ok("entries", r), json::array());
  EXPECT_EQ(ok("reset", r), nullptr);
  EXPECT_EQ(ok("entries", r), json::parse(R"([["theme", "dark"], ["zoom", 1]])"));

  // A second store has a rid and entries of its own.
  json other = ok("load", {{"path", "nested/other.json"}});
  EXPECT_NE(other, rid);
  EXPECT_EQ(ok("length", {{"rid", other}}), 0);

  const struct {
    const char* command;
    json args;
    std::string text;
  } bad[] = {
      {"get", {{"rid", 999}, {"key", "a"}}, "no store is loaded under rid 999"},
      {"get", {{"key", "a"}}, "invalid args `rid` for command `get`: command get missing required key rid"},
      {"keys", {{"rid", "1"}}, "invalid args `rid` for command `keys`: expected the number of a loaded store"},
      {"set",
       {{"rid", rid}, {"key", "a"}},
       "invalid args `value` for command `set`: command set missing required key value"},
      {"set",
       {{"rid", rid}, {"key", "a"}, {"value", {{"bytes", json::binary({1, 2})}}}},
       "invalid args `value` for command `set`: expected a JSON value"},
      {"has",
       {{"rid", rid}, {"key", 3}},
       "invalid args `key` for command `has`: invalid type: integer `3`, expected a string"},
      {"load",
       {{"path", "x.json"}, {"options", {{"defaults", {1, 2}}}}},
       "invalid args `options` for command `load`: defaults must be an object of JSON values"},
  };
  for (const auto& row : bad) {
    Answer answer = call(row.command, row.args);
    EXPECT_FALSE(answer.ok) << row.command << " " << row.args.dump();
    EXPECT_EQ(answer.text, row.text) << row.command << " " << row.args.dump();
  }
  EXPECT_EQ(ok("get_store", {{"path", "x.json"}}), nullptr) << "a refused load makes no store";
}

TEST_F(StoreCalls, SavedEntriesOutliveTheProgramAndOnlySaveWrites) {
  json rid = ok("load", {{"path", "stores/app.json"}, {"options", {{"defaults", {{"first", true}}}}}});
  ok("set", {{"rid", rid}, {"key", "history"}, {"value", "/home/me/History"}});
  EXPECT_EQ(ok("save", {{"rid", rid}}), nullptr);
  fs::path file = data_ / "stores" / "app.json";
  EXPECT_EQ(json::parse(testing::read_file(file)), json::parse(R"({"first": true, "history": "/home/me/History"})"));
  ok("set", {{"rid", rid}, {"key", "unsaved"}, {"value", 1}});

  start();
  EXPECT_EQ(ok("get_store", {{"path", "stores/app.json"}}), nullptr) << "a new run has loaded nothing yet";
  // The file's entries, not the defaults, once there is a file; what was never saved is gone.
  rid = ok("load", {{"path", "stores/app.json"}, {"options", {{"defaults", {{"other", 1}}}}}});
  EXPECT_EQ(ok("entries", {{"rid", rid}}), json::parse(R"([["first", true], ["history", "/home/me/History"]])"));
  EXPECT_EQ(ok("reset", {{"rid", rid}}), nullptr);
  EXPECT_EQ(ok("entries", {{"rid", rid}}), json::parse(R"([["other", 1]])"));

  // Reload reads the file as it is now; with the file gone the store holds its defaults.
  std::ofstream(file) << R"({"edited": "by hand"})";
  EXPECT_EQ(ok("reload", {{"rid", rid}}), nullptr);
  EXPECT_EQ(ok("entries", {{"rid", rid}}), json::parse(R"([["edited", "by hand"]])"));
  fs::remove(file);
  EXPECT_EQ(ok("reload", {{"rid", rid}}), nullptr);
  EXPECT_EQ(ok("entries", {{"rid", rid}}), json::parse(R"([["other", 1]])"));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(StoreCalls, PathsThatCouldLeaveTheAppDataFolderAreRefused) {
  using namespace std::string_literals;
  const std::string paths[] = {"",   "/etc/passwd", "../outside.json", "a/../../outside.json", "a/../b.json", "..", ".",
                               "a/", "a/.",         "nul\0.json"s};
  for (const std::string& path : paths) {
    const std::string text =
        "invalid store path \"" + path + "\": it must name a file relative to the app data folder, without \"..\"";
    for (const char* command : {"load", "get_store"}) {
      Answer answer = call(command, {{"path", path}});
      EXPECT_FALSE(answer.ok) << command << " " << path;
      EXPECT_EQ(answer.text, text) << command << " " << path;
    }
  }
  EXPECT_FALSE(fs::exists(data_));
  EXPECT_FALSE(fs::exists(temp_ / "outside.json"));
}

// A damaged file is never taken for an empty store, and nothing but an explicit save replaces it.
TEST_F(StoreCalls, ADamagedFileFailsClearlyAndIsLeftAsItIs) {
  for (const std::string damaged : {"{\"theme\": \"da", "[1, 2]", "", "\xff\xfe{}"}) {
    SCOPED_TRACE(damaged);
    fs::path file = data_ / "settings.json";
    testing::write_file(file, damaged);
    Answer load = call("load", {{"path", "settings.json"}, {"options", {{"defaults", {{"theme", "dark"}}}}}});
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.text, "the store " + file.string() + " is damaged (not a JSON object); it was left as it is");
    EXPECT_EQ(ok("get_store", {{"path", "settings.json"}}), nullptr);
    EXPECT_EQ(testing::read_file(file), damaged);
  }

  // Damaged while loaded: the reload fails and the store keeps its entries; a save is asked for.
  fs::path file = data_ / "settings.json";
  testing::write_file(file, R"({"theme": "dark"})");
  json rid = ok("load", {{"path", "settings.json"}});
  testing::write_file(file, "{broken");
  Answer reload = call("reload", {{"rid", rid}});
  EXPECT_EQ(reload.text, "the store " + file.string() + " is damaged (not a JSON object); it was left as it is");
  EXPECT_EQ(testing::read_file(file), "{broken");
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "theme"}}), json::array({"dark", true}));
  EXPECT_EQ(ok("save", {{"rid", rid}}), nullptr);
  EXPECT_EQ(json::parse(testing::read_file(file)), json::parse(R"({"theme": "dark"})"));
}

TEST_F(StoreCalls, ASaveCutShortLeavesThePreviousFileWhole) {
  json rid = ok("load", {{"path", "big.json"}});
  ok("set", {{"rid", rid}, {"key", "a"}, {"value", "small"}});
  ok("save", {{"rid", rid}});
  const std::string before = testing::read_file(data_ / "big.json");
  ok("set", {{"rid", rid}, {"key", "b"}, {"value", std::string(2 * 1024 * 1024, 'x')}});
  {
    testing::FileSizeLimit limit(1024 * 1024);
    ASSERT_TRUE(limit.active());
    Answer saved = call("save", {{"rid", rid}});
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.text.find("File too large"), std::string::npos) << saved.text;
  }
  EXPECT_EQ(testing::read_file(data_ / "big.json"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(data_), fs::directory_iterator()), 1) << "no temporary file left";
  EXPECT_EQ(ok("save", {{"rid", rid}}), nullptr);
  EXPECT_EQ(json::parse(testing::read_file(data_ / "big.json"))["b"].get<std::string>().size(), 2u * 1024 * 1024);
}

// Arrays and objects nest at most 128 levels deep in a stored value, whichever way it comes: a
// deeper one would be saved as a text that grows with the square of its depth.
TEST_F(StoreCalls, ValuesNestedTooDeepAreRefusedWhereverTheyComeFrom) {
  auto nested = [](std::size_t levels) {
    return json::parse(std::string(levels, '[') + "1" + std::string(levels, ']'));
  };
  json rid = ok("load", {{"path", "deep.json"}});
  EXPECT_EQ(ok("set", {{"rid", rid}, {"key", "deepest"}, {"value", nested(128)}}), nullptr);
  EXPECT_EQ(ok("save", {{"rid", rid}}), nullptr);
  const std::string saved = testing::read_file(data_ / "deep.json");
  EXPECT_EQ(json::parse(saved), json({{"deepest", nested(128)}}));

  const std::string too_deep =
      "invalid args `value` for command `set`: expected a value nested at most 128 levels deep";
  const std::string deep_defaults =
      "invalid args `options` for command `load`: defaults must be nested at most 128 levels deep";
  const struct {
    const char* command;
    json args;
    std::string text;
  } refused[] = {
      {"set", {{"rid", rid}, {"key", "a"}, {"value", nested(129)}}, too_deep},
      {"set", {{"rid", rid}, {"key", "a"}, {"value", {{"wrapped", nested(128)}}}}, too_deep},
      {"set", {{"rid", rid}, {"key", "a"}, {"value", nested(5000)}}, too_deep},
      {"load", {{"path", "other.json"}, {"options", {{"defaults", {{"a", nested(129)}}}}}}, deep_defaults},
  };
  for (const auto& row : refused) {
    Answer answer = call(row.command, row.args);
    EXPECT_FALSE(answer.ok) << row.command;
    EXPECT_EQ(answer.text, row.text) << row.command;
  }
  EXPECT_EQ(ok("keys", {{"rid", rid}}), json::array({"deepest"}));
  EXPECT_EQ(ok("get_store", {{"path", "other.json"}}), nullptr);

  // A file nested deeper than the store writes is taken for damaged, at a load as at a reload.
  const std::string damaged = "{\"a\": " + nested(129).dump() + "}";
  testing::write_file(data_ / "other.json", damaged);
  EXPECT_EQ(call("load", {{"path", "other.json"}}).text,
            "the store " + (data_ / "other.json").string() +
                " is damaged (nested deeper than 128 levels); it was left as it is");
  testing::write_file(data_ / "deep.json", damaged);
  EXPECT_EQ(call("reload", {{"rid", rid}}).text,
            "the store " + (data_ / "deep.json").string() +
                " is damaged (nested deeper than 128 levels); it was left as it is");
  EXPECT_EQ(ok("keys", {{"rid", rid}}), json::array({"deepest"}));
  EXPECT_EQ(testing::read_file(data_ / "deep.json"), damaged);
  EXPECT_EQ(testing::read_file(data_ / "other.json"), damaged);
}

// A store's file stays in the app data folder: a link out of it is neither read nor written, at the
// load or after it. Links that stay inside are followed, and so is a link to the folder itself.
TEST_F(StoreCalls, LinksOutOfTheAppDataFolderAreNeitherReadNorWritten) {
  const fs::path outside = temp_ / "outside";
  testing::write_file(outside / "secret.json", R"({"secret": 1})");
  fs::create_directories(data_);
  fs::create_directory_symlink(outside, data_ / "out");
  fs::create_symlink(outside / "secret.json", data_ / "linked.json");
  auto refusal = [](const std::string& path) {
    return "invalid store path \"" + path + "\": it leads out of the app data folder through a link";
  };
  for (const std::string path : {"out/secret.json", "out/new.json", "linked.json"}) {
    Answer load = call("load", {{"path", path}});
    EXPECT_FALSE(load.ok) << path;
    EXPECT_EQ(load.text, refusal(path));
    EXPECT_EQ(ok("get_store", {{"path", path}}), nullptr) << path;
  }

  // The link appears after the load.
  json rid = ok("load", {{"path", "later/app.json"}});
  ok("set", {{"rid", rid}, {"key", "k"}, {"value", "v"}});
  fs::create_directory_symlink(outside, data_ / "later");
  EXPECT_EQ(call("save", {{"rid", rid}}).text, refusal("later/app.json"));
  EXPECT_EQ(call("reload", {{"rid", rid}}).text, refusal("later/app.json"));
  EXPECT_EQ(ok("entries", {{"rid", rid}}), json::parse(R"([["k", "v"]])"));
  EXPECT_EQ(testing::read_file(outside / "secret.json"), R"({"secret": 1})");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << "nothing written outside";

  testing::write_file(data_ / "stores" / "real.json", R"({"k": "old"})");
  fs::create_symlink("stores/real.json", data_ / "alias.json");
  fs::create_directory_symlink(data_, temp_ / "data-link");
  start(temp_ / "data-link");
  rid = ok("load", {{"path", "alias.json"}});
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "k"}}), json::array({"old", true}));
  ok("set", {{"rid", rid}, {"key", "k"}, {"value", "inside"}});
  EXPECT_EQ(ok("save", {{"rid", rid}}), nullptr);
  EXPECT_EQ(json::parse(testing::read_file(data_ / "stores" / "real.json")), json({{"k", "inside"}}));
  EXPECT_TRUE(fs::is_symlink(data_ / "alias.json"));
  EXPECT_EQ(ok("reload", {{"rid", rid}}), nullptr);
}

// The grant admits the store's fourteen commands to the main window and to nothing else.
TEST_F(StoreCalls, TheGrantAdmitsTheFourteenCommandsToTheMainWindowOnly) {
  const char* commands[] = {"load",  "get_store", "set",    "get",     "has",    "delete", "clear",
                            "reset", "keys",      "values", "entries", "length", "reload", "save"};
  for (const char* command : commands) {
    Answer main = call(command, json::object());
    EXPECT_EQ(main.text.find("not allowed"), std::string::npos) << command << ": " << main.text;
    EXPECT_EQ(main.text.find("not found"), std::string::npos) << command << ": " << main.text;
    EXPECT_EQ(call(command, json::object(), "other").text,
              "Command plugin:store|" + std::string(command) + " not allowed by ACL");
  }
  const auto& allowed = authority_->grant().allowed;
  std::size_t keys = 0;
  for (auto it = allowed.lower_bound("plugin:store|"); it != allowed.end() && it->first.starts_with("plugin:store|");
       ++it) {
    ++keys;
  }
  EXPECT_EQ(keys, std::size(commands));
}

}  // namespace
}  // namespace vx
