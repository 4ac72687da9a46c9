/*
 * Drives the engine's lifecycle functions against real processes on local ports. A test writes
 * script.json before the start that is to follow it, calls the function under test, and then
 * compares three records: the server's own log.jsonl, the events sent to the fake app handle, and
 * the captured log. EngineState ties the calls together, holding the server's slot, its port, the
 * ready flags, the labels and the timing. Waiting goes through engine->timing, so a test can count
 * pauses, shorten them or end a loop that would otherwise go on. Where a second program holds a
 * port, that program's log shows what reached it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_python.hpp"
#include "host/child_process.hpp"
#include "log_capture.hpp"
#include "sidecar/provider_switch.hpp"
#include "sidecar/server/ocr_status.hpp"
#include "sidecar/server/recognition.hpp"
#include "sidecar/server/sidecar_server.hpp"
#include "sidecar/setup_task.hpp"
#include "sidecar/state/engine_paths.hpp"
#include "sidecar/state/ocr_provider.hpp"
#include "support/fake_app_handle.hpp"
#include "support/process_stat_linux.hpp"
#include "support/temp_files.hpp"

// The OCR server's start, health, restart, recognition and watch, and the setup task and provider
// switch around them, against scripted_server.py (our stand-in for the OCR server) run by the fake
// managed Python of a finished installation.

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Gives a test one finished installation in a temporary folder, with the scripted server copied in
// as server.py. Nothing is started here: a test starts its server itself, and the destructor ends
// whatever is left.
class SidecarLifecycle : public ::testing::Test {
 protected:
  SidecarLifecycle() {
    testing::lay_out_finished_installation(python, app_data);
    app->set_resource_dir(temp / "resources");
    fs::create_directories(sidecar_folder);
    fs::copy_file(VX_SCRIPTED_SERVER, sidecar_folder / "server.py");
    // Twenty milliseconds in place of the default pauses keeps tests with real waiting short. A
    // test that creates a new EngineState loses these values and has to set them again.
    engine->timing.quick_pause = 20ms;
    engine->timing.slow_pause = 20ms;
  }
  ~SidecarLifecycle() override {
    // Child processes would outlive the test otherwise. The results of kill and wait are dropped
    // on purpose, since the second program may have ended by itself.
    stop_sidecar(*engine);
    if (impostor != nullptr) {
      static_cast<void>(impostor->kill());
      static_cast<void>(impostor->wait());
    }
  }

  // Replaces the whole script. The stream is a temporary that closes at the end of the statement,
  // so the file is complete before the next server is started.
  void script(const json& value) { std::ofstream(sidecar_folder / "script.json") << value.dump(); }

  // Another program listening on `port`: scripted_server.py again, but with a secret of its own, so
  // it answers health with ocr true and a proof that cannot be ours. False when it cannot listen.
  bool start_impostor(std::uint16_t port) {
    fs::create_directories(impostor_folder);
    auto started = host::spawn_child(
        {.program = "python3",
         .args = {VX_SCRIPTED_SERVER},
         .env = {{"VELLUMORIX_OCR_PORT", std::to_string(port)}, {"VELLUMORIX_OCR_TOKEN", std::string(64, 'f')}},
         .working_dir = impostor_folder});
    if (!started) return false;
    // Stored before the wait below, so that the destructor ends the process even when this
    // function returns false.
    impostor = std::move(*started);
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      if (!log_in(impostor_folder, "listening").empty()) return true;
      // An early exit, for example because the port is taken, is reported at once and not after
      // the full 30 s.
      if (impostor->try_wait()) return false;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Real pauses of the durations asked for, recorded.
  void record_real_pauses() {
    engine->timing.pause = [this](std::chrono::milliseconds duration) {
      pauses.push_back(duration);
      std::this_thread::sleep_for(duration);
      return true;
    };
  }

  // Waits instantly, recording each pause; ends the waiting loop after `limit` pauses.
  void record_pauses(std::size_t limit = 1000) {
    // The pause is recorded before it is compared, so the call that ends the loop is in the list
    // too. With a limit of 3, calls one to three return true and the fourth returns false: four
    // pauses recorded, and three rounds of work in a loop that pauses first. The count is of the
    // whole list, so a test that used `pauses` before has to clear it to get the full limit.
    engine->timing.pause = [this, limit](std::chrono::milliseconds duration) {
      pauses.push_back(duration);
      return pauses.size() <= limit;
    };
  }

  // The server's log lines of one kind ("start", "listening", "health", "ocr").
  std::vector<json> server_log(const std::string& event) const { return log_in(sidecar_folder, event); }

  static std::vector<json> log_in(const fs::path& folder, const std::string& event) {
    std::vector<json> lines;
    std::ifstream in(folder / "log.jsonl");
    for (std::string line; std::getline(in, line);) {
      // The server may be writing while this reads. The `false` makes a half-written line come
      // back as discarded instead of throwing, and the next poll reads it whole. A file that does
      // not exist yet gives an empty list.
      json entry = json::parse(line, nullptr, false);
      if (!entry.is_discarded() && entry["event"] == event) lines.push_back(entry);
    }
    return lines;
  }

  bool wait_for_listening(std::size_t count = 1) const { return wait_for_listening_in(sidecar_folder, count); }

  // The log is added to across restarts, so `count` is the total number of "listening" lines
  // wanted since the file was last removed, not the number of servers running now.
  static bool wait_for_listening_in(const fs::path& folder, std::size_t count = 1) {
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      if (log_in(folder, "listening").size() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Compares whole messages, not parts of them, so the wording in the tests has to match the
  // code's exactly.
  bool logged(const std::string& message) const {
    auto messages = logs.messages();
    return std::ranges::find(messages, message) != messages.end();
  }

  std::vector<json> status_events() const {
    std::vector<json> records;
    for (const auto& [name, payload] : app->events()) {
      // The records are kept as plain json, which sorts its keys. Their order is therefore lost
      // here, and the test of the key order works on to_json's result instead.
      if (name == kOcrStatusEvent) records.push_back(payload);
    }
    return records;
  }

  // An ended child keeps its /proc entry until its parent has waited for it. A false answer
  // therefore means ended and reaped, which is more than process_ends asks.
  static bool process_exists(int pid) { return fs::exists("/proc/" + std::to_string(pid)); }
  // Whether a process that is not our child is gone within 2 s; whoever inherits it may leave it a
  // zombie for a while, which counts as gone.
  static bool process_ends(int pid) {
    // Looks before it checks the clock, so there is at least one look even on a machine that
    // stalls.
    for (auto deadline = std::chrono::steady_clock::now() + 2s;; std::this_thread::sleep_for(10ms)) {
      if (testing::process_gone(pid)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
  }

  // Declared first because the paths below are built from it. Members are destroyed in reverse
  // order, so the folder also outlasts the handles and processes that use it.
  testing::TempDir temp;
  fs::path app_data = temp / "appdata";
  fs::path sidecar_folder = temp / "resources" / "sidecar";
  testing::FakePython python{temp / "fake-python"};
  // Built from app_data, which must stand above it. Held by shared_ptr because the functions under
  // test take a shared handle, and because some tests swap in a new one to start with no events.
  std::shared_ptr<testing::FakeAppHandle> app = std::make_shared<testing::FakeAppHandle>(app_data);
  std::shared_ptr<EngineState> engine = std::make_shared<EngineState>();
  // Filled by the pause functions, which capture `this`. It is not cleared between the rounds of a
  // test.
  std::vector<std::chrono::milliseconds> pauses;
  testing::LogCapture logs;
  fs::path impostor_folder = temp / "impostor";
  std::unique_ptr<host::ChildProcess> impostor;
};

TEST_F(SidecarLifecycle, AStartedServerGetsItsEnvironmentAndFolderAndASecondStartChangesNothing) {
  StartOutcome started = start_sidecar(app, *engine);
  ASSERT_TRUE(started.server);
  ASSERT_TRUE(wait_for_listening());
  // Read after the start, since the start chooses the port. The test expects it to differ from the
  // default, and the environment and status text to carry the same number.
  const std::uint16_t port = engine->sidecar_port.load();
  EXPECT_NE(port, kDefaultSidecarPort);
  EXPECT_EQ(started.server->provider, "rapid");
  EXPECT_EQ(engine->status_message(), "Starting local OCR engine on port " + std::to_string(port));

  const fs::path models = app_data / "models" / "ocr";
  // The complete environment recorded by the server, compared as a whole: a variable that is
  // missing, added or points to another folder fails the test. The token is logged apart from it
  // because its value differs from start to start.
  const json expected = {
      {"VELLUMORIX_OCR_PORT", std::to_string(port)},
      {"VELLUMORIX_OCR_PROVIDER", "rapid"},
      {"VELLUMORIX_OCR_MODEL_TYPE", "mobile"},
      {"VELLUMORIX_OCR_DET_MODEL_DIR", (models / "PP-OCRv5_server_det").string()},
      {"VELLUMORIX_OCR_REC_MODEL_DIR", (models / "PP-OCRv5_server_rec").string()},
      {"VELLUMORIX_RAPID_MODEL_ROOT_DIR", (models / "rapid-ppocrv5-mobile").string()},
      {"VELLUMORIX_RAPID_DET_MODEL_PATH", (models / "rapid-ppocrv5-mobile" / "ch_PP-OCRv5_det_mobile.onnx").string()},
      {"VELLUMORIX_RAPID_REC_MODEL_PATH", (models / "rapid-ppocrv5-mobile" / "ch_PP-OCRv5_rec_mobile.onnx").string()},
      {"VELLUMORIX_RAPID_CLS_MODEL_PATH",
       (models / "rapid-ppocrv5-mobile" / "ch_PP-LCNet_x0_25_textline_ori_cls_mobile.onnx").string()},
      {"VELLUMORIX_VENV_PYTHON", (app_data / "ocr-venv" / "bin" / "python").string()},
      {"OC_DISABLE_DOT_ACCESS_WARNING", "1"},
      {"VELLUMORIX_LAMA_MODEL_PATH", (app_data / "models" / "big-lama.pt").string()},
      {"PADDLE_PDX_CACHE_HOME", (app_data / "paddlex-cache").string()},
      {"HF_HOME", (app_data / "hf-cache").string()},
  };
  auto starts = server_log("start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["env"], expected);
  EXPECT_EQ(fs::path(starts[0]["cwd"].get<std::string>()), sidecar_folder);
  // The id the engine keeps has to be the server's own, not that of a process in between, because
  // later tests use it to tell whether the server has ended.
  EXPECT_EQ(starts[0]["pid"], started.server->id);
  // The credential: 256 random bits in the environment, and nowhere in the log.
  const std::string token = starts[0]["token"];
  EXPECT_EQ(token, started.server->token);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  for (const auto& message : logs.messages()) EXPECT_EQ(message.find(token), std::string::npos) << message;

  // With a server running, the second call hands back the same one. The single "start" line shows
  // that no process was launched and then thrown away.
  StartOutcome again = start_sidecar(app, *engine);
  ASSERT_TRUE(again.server);
  EXPECT_EQ(again.server->id, started.server->id);
  EXPECT_EQ(engine->sidecar_port.load(), port);
  EXPECT_EQ(engine->status_message(), "Starting local OCR engine on port " + std::to_string(port));
  EXPECT_EQ(server_log("start").size(), 1u);
  // Starting is not being ready: the flag waits for a health answer, and nothing has probed yet.
  EXPECT_FALSE(engine->sidecar_ready.load());
}

TEST_F(SidecarLifecycle, TheWaitTurnsReadyAtTheEleventhProbeAfterTenShortPauses) {
  json health = json::array();
  // The body already says ocr true, but with status 503 that does not count as ready. Ten such
  // answers come before the one with 200.
  for (int i = 0; i < 10; ++i) health.push_back({{"status", 503}, {"body", {{"ocr", true}}}});
  health.push_back(
      {{"status", 200}, {"body", {{"ocr", true}, {"message", ""}, {"model", "PP-OCRv5"}, {"modelType", "server"}}}});
  script({{"health", health}});
  StartOutcome started = start_sidecar(app, *engine);
  ASSERT_TRUE(started.server);
  ASSERT_TRUE(wait_for_listening());
  // Brings back the default pauses that the constructor shortened. It has to come before
  // record_pauses, because it replaces the whole timing, the pause function included.
  engine->timing = LifecycleTiming{};
  record_pauses();
  EXPECT_TRUE(wait_until_ready(app, *engine, started.server));
  // Eleven probes have ten gaps between them. The pauses return at once, so the 5 s they add up to
  // are not spent.
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(10, 500ms));
  EXPECT_EQ(server_log("health").size(), 11u);
  EXPECT_TRUE(engine->sidecar_ready.load());
  EXPECT_TRUE(engine->ocr_ready.load());
  EXPECT_EQ(engine->status_message(), "Local OCR engine is ready");
  // The label is put together from the answer's "model" and "modelType", so a ready server can
  // correct what the engine assumed before.
  EXPECT_EQ(engine->model_label(), "PP-OCRv5 server");
  EXPECT_EQ(engine->runtime_label(), "Local OCR");
  auto events = status_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["ready"], true);
}

TEST_F(SidecarLifecycle, ARestartEndsAndReapsTheOldServerBeforeTheNewOneAnswers) {
  script({{"child", true}});  // each server starts a child, which goes with it
  StartOutcome first = start_sidecar(app, *engine);
  ASSERT_TRUE(first.server);
  ASSERT_TRUE(wait_for_listening());
  const std::uint16_t old_port = engine->sidecar_port.load();

  ASSERT_TRUE(restart_sidecar(app, *engine).ok()) << engine->status_message();
  // The restart has to wait for the old process and not just signal it; an unreaped one would
  // still have its /proc entry here.
  EXPECT_FALSE(process_exists(first.server->id));
  auto starts = server_log("start");
  ASSERT_EQ(starts.size(), 2u);
  // The server's own child is not ours to reap, so this allows for a short delay and for a zombie.
  // The new server's child must be alive at the same time, which shows that the cleanup hit the
  // old group alone.
  EXPECT_TRUE(process_ends(starts[0]["child"].get<int>()));
  EXPECT_TRUE(process_exists(starts[1]["child"].get<int>()));
  EXPECT_NE(starts[1]["pid"], first.server->id);
  EXPECT_NE(starts[1]["token"], starts[0]["token"]);
  EXPECT_TRUE(process_exists(starts[1]["pid"].get<int>()));
  EXPECT_EQ(engine->base_url(), "http://127.0.0.1:" + std::to_string(engine->sidecar_port.load()));
  EXPECT_NE(engine->sidecar_port.load(), old_port);
  EXPECT_TRUE(engine->sidecar_ready.load() && engine->ocr_ready.load());

  stop_sidecar(*engine);
  EXPECT_FALSE(process_exists(starts[1]["pid"].get<int>()));
  EXPECT_TRUE(process_ends(starts[1]["child"].get<int>()));
  // After stop_sidecar the engine refuses to start again: the restart fails and the log still has
  // two starts. Tests that stop the server between rounds therefore create a new EngineState.
  EXPECT_FALSE(restart_sidecar(app, *engine).ok());
  EXPECT_EQ(server_log("start").size(), 2u);
}

TEST_F(SidecarLifecycle, WhenNoServerStartsNothingIsProbedAndTheErrorSaysItDidNotStart) {
  // Away from any folder that holds a sidecar/server.py, such as the source tree.
  testing::WorkingDirectory away(temp / "elsewhere");
  struct Case {
    std::function<void()> arrange;
    std::string logged;
  };
  const Case cases[] = {
      // With no "server.py" in any of the places looked at, the relative folder "sidecar" is named.
      {[this] { fs::remove(sidecar_folder / "server.py"); }, "Local OCR sidecar not found at sidecar/server.py"},
      {[this] {
         // The import check answers 1, a failure, so the environment counts as unfinished although
         // its files are all there.
         python.script({{"answers", {{"rapid-import", {1}}}}});
       },
       "OCR runtime is not ready yet"},
  };
  for (const Case& c : cases) {
    // Puts back the server.py that the first case removed, so that the second case fails for its
    // own reason. In the first case the file is still there and is skipped.
    fs::copy_file(VX_SCRIPTED_SERVER, sidecar_folder / "server.py", fs::copy_options::skip_existing);
    c.arrange();
    record_pauses();
    pauses.clear();
    auto restarted = restart_sidecar(app, *engine);
    ASSERT_FALSE(restarted.ok());
    EXPECT_EQ(restarted.error().message, "Local OCR sidecar did not start");
    EXPECT_TRUE(logged(c.logged)) << c.logged;
    // An empty list shows that the wait was not entered at all. Without a started server there is
    // nothing to probe, and the restart fails at once.
    EXPECT_TRUE(pauses.empty());
    EXPECT_FALSE(engine->sidecar_ready.load());
    EXPECT_EQ(status_events().back()["message"], "Local OCR sidecar did not start");
  }
  EXPECT_TRUE(server_log("start").empty());
}

TEST_F(SidecarLifecycle, TheWaitEndsAsSoonAsTheServerProcessHasEnded) {
  // The server exits by itself with code 3. The wait has to notice the ended process and give up,
  // where otherwise it would go on probing a port with nobody behind it.
  script({{"exit_code", 3}});
  auto restarted = restart_sidecar(app, *engine);
  ASSERT_FALSE(restarted.ok());
  EXPECT_EQ(restarted.error().message, "Local OCR sidecar did not start");
  EXPECT_TRUE(logged("Local OCR sidecar did not start: the server process has ended"));
  EXPECT_EQ(server_log("start").size(), 1u);
  EXPECT_EQ(status_events().back()["ready"], false);
}

TEST_F(SidecarLifecycle, TheWatchDeclaresTheServerUnreachableFromTheThirdFailedProbeInARow) {
  json ok = {{"status", 200}, {"body", {{"ocr", true}, {"message", ""}}}};
  json back = {{"status", 200}, {"body", {{"ocr", true}, {"message", "back"}}}};
  json down = {{"status", 503}, {"body", ""}};
  // The wait uses up the first answer, and the watch gets the other eight. The two failures after
  // the first success are forgiven, and "back" sets the count to zero again. Of the four failures
  // after it, the first two still report ready with the last good message, and the third and
  // fourth report unreachable.
  script({{"health", {ok, ok, down, down, back, down, down, down, down}}});
  StartOutcome started = start_sidecar(app, *engine);
  ASSERT_TRUE(started.server);
  ASSERT_TRUE(wait_until_ready(app, *engine, started.server));
  // The watch pauses before it probes: eight pauses are let through for the eight answers left,
  // and the ninth ends the loop. That is why nine pauses but eight probes are expected.
  record_pauses(8);
  watch_health(app, *engine);

  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(9, 5000ms));
  auto events = status_events();
  ASSERT_EQ(events.size(), 9u);  // the wait's, then one per probe
  std::vector<std::pair<bool, std::string>> seen;
  for (std::size_t i = 1; i < events.size(); ++i) seen.emplace_back(events[i]["ready"], events[i]["message"]);
  const std::string ready = "Local OCR engine is ready";
  const std::string unreachable = "Local OCR sidecar is unreachable";
  const std::vector<std::pair<bool, std::string>> expected = {{true, ready},        {true, ready},       {true, ready},
                                                              {true, "back"},       {true, "back"},      {true, "back"},
                                                              {false, unreachable}, {false, unreachable}};
  EXPECT_EQ(seen, expected);
}

TEST_F(SidecarLifecycle, RecognitionSendsTheRequestAndPassesTheParsedAnswerOn) {
  script({{"ocr", {{{"status", 200}, {"body", R"({"status":"ok","b":1,"a":2,"a":3})"}}}}});
  auto answer = recognize(app, *engine, "aGk=", "slide \xC3\xA9.png", std::nullopt);
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  // The answer has been parsed and written again: the keys come out sorted, and of the two values
  // for "a" the later one, 3, is kept.
  EXPECT_EQ(answer->dump(), R"({"a":3,"b":1,"status":"ok"})");
  EXPECT_EQ(server_log("start").size(), 1u);  // the flags were clear: one restart first
  auto requests = server_log("ocr");
  ASSERT_EQ(requests.size(), 1u);
  // No erasure mode given becomes "standard". The second request below passes an empty string,
  // which is a given value and is sent as it is.
  EXPECT_EQ(requests[0]["body"], R"({"erasureMode":"standard","file":"aGk=","fileType":1,"filename":"slide é.png"})");
  EXPECT_EQ(requests[0]["authorized"], true);

  // The server from the first recognition is ready by now, so this one goes straight to it and the
  // number of starts stays at one.
  ASSERT_TRUE(recognize(app, *engine, "aGk=", "b.png", std::string()).ok());
  EXPECT_EQ(server_log("ocr").back()["body"], R"({"erasureMode":"","file":"aGk=","fileType":1,"filename":"b.png"})");
  EXPECT_EQ(server_log("start").size(), 1u);
}

TEST_F(SidecarLifecycle, AFailedRecognitionRestartsOnceAndReportsBothErrors) {
  struct Case {
    json answer;
    std::string error;
  };
  // A failed status carries the reply's text as the error, decoded from its own encoding. The last
  // case has status 200 but no JSON in it; that counts as a failure as well and leads to the same
  // restart.
  const Case cases[] = {
      {{{"status", 500}, {"body", "engine exploded"}, {"content_type", "text/plain"}},
       "engine exploded; retry failed: engine exploded"},
      // "bad image" in UTF-16LE after its byte-order mark.
      {{{"status", 422}, {"body_hex", "fffe620061006400200069006d00610067006500"}, {"content_type", "text/plain"}},
       "bad image; retry failed: bad image"},
      {{{"status", 200}, {"body", "not json"}}, ""},
  };
  for (const Case& c : cases) {
    script({{"ocr", {c.answer}}});
    // Removed so that the counts below belong to this case alone. The restart that follows brings
    // up a server that has read this case's script.
    fs::remove(sidecar_folder / "log.jsonl");
    engine->sidecar_ready = engine->ocr_ready = true;
    ASSERT_TRUE(restart_sidecar(app, *engine).ok());
    auto answer = recognize(app, *engine, "aGk=", "a.png", "precise");
    ASSERT_FALSE(answer.ok());
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error().message, c.error);
    } else {
      EXPECT_TRUE(answer.error().message.starts_with("Local OCR JSON parse failed: ")) << answer.error().message;
      EXPECT_NE(answer.error().message.find("; retry failed: Local OCR JSON parse failed: "), std::string::npos);
    }
    // Two requests and two starts: the restart above and the one inside recognize. There is no
    // third try, and since the new server follows the same script the error holds the same text
    // twice.
    EXPECT_EQ(server_log("ocr").size(), 2u);
    EXPECT_EQ(server_log("start").size(), 2u);
  }
  auto messages = logs.messages();
  EXPECT_NE(std::ranges::find(messages, "Local OCR request failed once, restarting sidecar: engine exploded"),
            messages.end());
}

// Stages that succeed and note their names in the order they ran, so a test can check both which
// steps were taken and their sequence. The functions keep the bare pointer, so the vector has to
// outlive the stages. Tests that need a failure replace single members.
ProvisioningStages passing_stages(std::vector<std::string>* ran) {
  return {
      [ran](const host::AppHandlePtr& app, EngineState&) -> Result<fs::path> {
        ran->push_back("env");
        return venv_dir(*app);
      },
      [ran](const host::AppHandlePtr&, EngineState&) -> Result<void> {
        return ran->push_back("models"), Result<void>();
      },
      [ran](const host::AppHandlePtr&, EngineState&, const fs::path&) -> Result<void> {
        return ran->push_back("verify"), Result<void>();
      },
      [ran](const host::AppHandlePtr&, EngineState&, const fs::path&) -> Result<void> {
        return ran->push_back("paddle"), Result<void>();
      },
      [ran](const host::AppHandle&, const EngineState&, const fs::path&) { return ran->push_back("lama"), true; },
  };
}

TEST_F(SidecarLifecycle, AFailedProviderSwitchLeavesTheFileTheLabelsAndTheServerAlone) {
  std::vector<std::string> ran;
  ProvisioningStages stages = passing_stages(&ran);
  stages.ensure_paddle_server_models = [](const host::AppHandlePtr&, EngineState&, const fs::path&) -> Result<void> {
    return fail("pip failed: no space");
  };
  // The name is trimmed and put in lower case before it is looked up, as the error text shows. An
  // unknown one is turned down before a stage runs or a file is written.
  auto unsupported = set_ocr_provider(app, *engine, " Tesseract ", stages);
  ASSERT_FALSE(unsupported.ok());
  EXPECT_EQ(unsupported.error().message, "Unsupported OCR provider: tesseract");

  auto failed = set_ocr_provider(app, *engine, "paddle", stages);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "pip failed: no space");
  // The stage runs before the choice is stored, so its failure leaves no file, the old labels, no
  // server and no event. Storing first would leave a provider chosen whose models are not there.
  EXPECT_FALSE(fs::exists(app_data / "manifests" / "ocr-provider.txt"));
  EXPECT_EQ(engine->model_label(), "PP-OCRv5 mobile");
  EXPECT_EQ(engine->runtime_label(), "RapidOCR via ONNXRuntime");
  EXPECT_TRUE(server_log("start").empty());
  EXPECT_TRUE(status_events().empty());
  EXPECT_TRUE(ran.empty());  // the venv was ready: not provisioned again
}

TEST_F(SidecarLifecycle, AProviderSwitchStoresTheChoiceAndRestartsTheServerWithIt) {
  std::vector<std::string> ran;
  ASSERT_TRUE(set_ocr_provider(app, *engine, "PaddleOCR", passing_stages(&ran)).ok()) << engine->status_message();
  // "PaddleOCR" is accepted as a name for "paddle", and the short form is what is stored. The
  // other stages are skipped because the environment is ready.
  EXPECT_EQ(ran, std::vector<std::string>{"paddle"});
  std::ifstream stored(app_data / "manifests" / "ocr-provider.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "paddle\n");
  auto starts = server_log("start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["env"]["VELLUMORIX_OCR_PROVIDER"], "paddle");
  EXPECT_EQ(starts[0]["env"]["VELLUMORIX_OCR_MODEL_TYPE"], "server");
  auto events = status_events();
  ASSERT_EQ(events.size(), 2u);  // the wait's, then the switch's own
  EXPECT_EQ(events[1]["ocr_provider"], "paddle");
  EXPECT_EQ(events[1]["ocr_model_type"], "server");
}

TEST_F(SidecarLifecycle, AFailedSetupStageIsReportedAndLetsTheNextSetupRun) {
  struct Case {
    std::string stage;
    std::string phase;
    std::string message;
    std::string status_prefix;
  };
  const Case cases[] = {
      {"env", "venv", "OCR engine setup failed", "OCR engine setup failed: "},
      {"models", "models", "OCR model setup failed", "OCR model setup failed: "},
      {"verify", "verify", "RapidOCR verification failed", "RapidOCR verification failed: "},
      {"paddle", "paddle", "PaddleOCR setup failed", "PaddleOCR setup failed: "},
  };
  // The paddle stage is part of a setup only when that provider is chosen; without this the last
  // case would have nothing that fails.
  ASSERT_TRUE(write_provider(*app, "paddle").ok());
  for (const Case& c : cases) {
    // A new handle gives each case an empty list of events. The engine stays the same on purpose:
    // the next case can run only if the failed setup has cleared setup_running.
    app = std::make_shared<testing::FakeAppHandle>(app_data);
    app->set_resource_dir(temp / "resources");
    std::vector<std::string> ran;
    ProvisioningStages stages = passing_stages(&ran);
    // Notes the name before it decides, so the failing stage is the last one in the list. The
    // check on ran.back() then shows that no later stage was run.
    auto broken = [&c](std::vector<std::string>* log, const std::string& name) {
      log->push_back(name);
      return name == c.stage;
    };
    stages.ensure_python_env = [&, broken](const host::AppHandlePtr& a, EngineState&) -> Result<fs::path> {
      if (broken(&ran, "env")) return fail("boom");
      return venv_dir(*a);
    };
    stages.ensure_rapid_models = [&, broken](const host::AppHandlePtr&, EngineState&) -> Result<void> {
      if (broken(&ran, "models")) return fail("boom");
      return {};
    };
    stages.verify_rapid_engine = [&, broken](const host::AppHandlePtr&, EngineState&, const fs::path&) -> Result<void> {
      if (broken(&ran, "verify")) return fail("boom");
      return {};
    };
    stages.ensure_paddle_server_models = [&, broken](const host::AppHandlePtr&, EngineState&,
                                                     const fs::path&) -> Result<void> {
      if (broken(&ran, "paddle")) return fail("boom");
      return {};
    };
    run_ocr_setup(app, engine, stages);
    EXPECT_EQ(ran.back(), c.stage);
    EXPECT_FALSE(engine->setup_running.load());
    EXPECT_EQ(engine->status_message(), c.status_prefix + "boom");
    json failed;
    for (const auto& [name, payload] : app->events()) {
      if (name == "setup-progress" && payload["state"] == "failed") failed = payload;
    }
    // The event has a short message and carries the stage's own error in "detail", while the
    // engine's status message above joins the two into one text.
    EXPECT_EQ(failed, json::parse(R"({"phase":")" + c.phase + R"(","message":")" + c.message +
                                  R"(","percent":0,"state":"failed","bytes_downloaded":null,"bytes_total":null,)"
                                  R"("detail":"boom"})"));
    EXPECT_EQ(status_events().size(), 2u);  // on entry and at the failure
  }
  // Checked after all four cases: a setup that fails at any of these stages does not go on to
  // start a server.
  EXPECT_TRUE(server_log("start").empty());
}

TEST_F(SidecarLifecycle, ASetupThatSucceedsStartsTheServerAndWatchesIt) {
  std::vector<std::string> ran;
  record_pauses(2);
  // Tells the two users of the pause function apart by length: 5000 ms is the watch's. The setup
  // runs the watch itself and returns only when it ends, so without the limit this test would not
  // finish.
  engine->timing.pause = [this](std::chrono::milliseconds duration) {
    // The wait's pauses are short and real; the watch's end the test after two probes.
    if (duration != 5000ms) return std::this_thread::sleep_for(20ms), true;
    pauses.push_back(duration);
    // True for the first two watch pauses and false for the third, which gives two probes and so
    // the last two of the five events below.
    return pauses.size() <= 2;
  };
  run_ocr_setup(app, engine, passing_stages(&ran));
  // "paddle" is missing because no provider file was written and the default is rapid.
  EXPECT_EQ(ran, (std::vector<std::string>{"env", "models", "verify", "lama"}));
  // The flag stays set after a success, unlike after a failure, and this is what turns the second
  // call below away.
  EXPECT_TRUE(engine->setup_running.load());
  EXPECT_TRUE(engine->lama_ready.load());
  EXPECT_TRUE(engine->sidecar_ready.load() && engine->ocr_ready.load());
  auto events = status_events();
  // Entry, after the start, the wait's, and one per watch probe.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1]["message"].get<std::string>().rfind("Starting local OCR engine on port ", 0), 0u);
  EXPECT_EQ(events.back()["ready"], true);

  // A setup is active for good now: another one does nothing.
  run_ocr_setup(app, engine, passing_stages(&ran));
  EXPECT_EQ(status_events().size(), 5u);
  EXPECT_EQ(server_log("start").size(), 1u);
}

TEST_F(SidecarLifecycle, TheStatusRecordKeepsItsKeyOrderAndReusesImportAnswersUntilTheEnvironmentChanges) {
  const nlohmann::ordered_json record = to_json(ocr_status(*app, *engine));
  std::vector<std::string> keys;
  for (const auto& item : record.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"ready", "ocr_ready", "url", "message", "model", "runtime", "ocr_provider",
                                      "ocr_model_type", "rapid_ready", "paddle_ready", "venv_ready", "lama_ready"}));
  EXPECT_EQ(record["rapid_ready"], true);
  // The provider answers are separate: rapid is usable here while paddle is not. For paddle the
  // interpreter is not even asked, as the count of zero below shows.
  EXPECT_EQ(record["paddle_ready"], false);
  // With no server started the address has the default port, and the message is the engine's first
  // one.
  EXPECT_EQ(record["url"], "http://127.0.0.1:18930");
  EXPECT_EQ(record["message"], "Starting local OCR engine");
  EXPECT_EQ(python.count("rapid-import"), 1u);
  EXPECT_EQ(python.count("paddle-import"), 0u);  // no server models on disk

  // Answers of the import check belong to a generation of the environment. Raising the number
  // makes the stored one stale, so the next status runs the check again and the count goes from 1
  // to 2.
  engine->environment_generation++;
  static_cast<void>(ocr_status(*app, *engine));
  EXPECT_EQ(python.count("rapid-import"), 2u);
}

TEST_F(SidecarLifecycle, AProgramOnTheEndedServersPortIsNeitherProbedNorSentPictures) {
  // The first server proves itself and then ends, ended here rather than by its own script so that
  // its end cannot come before the proof is recorded. It stays in its slot, as an ended server does.
  ASSERT_TRUE(restart_sidecar(app, *engine).ok()) << engine->status_message();
  // Taken while the server is still running, because replace() below wants it back when the child
  // is returned to its slot.
  auto pass = engine->sidecar_child.running();
  ASSERT_TRUE(pass);
  auto first = engine->sidecar_child.take();
  // The process must be gone and waited for before the other program starts, since that one needs
  // the same port.
  static_cast<void>(first->kill());
  static_cast<void>(first->wait());
  engine->sidecar_child.replace(std::move(first), *pass);
  // The slot is full again, but running() looks at the process and not at the slot, so an ended
  // server counts as none.
  ASSERT_FALSE(engine->sidecar_child.running());
  ASSERT_TRUE(start_impostor(engine->sidecar_port.load()));

  // Three rounds are just enough for the watch to call the server unreachable. It does so without
  // sending a probe, although the port would answer.
  record_pauses(3);
  watch_health(app, *engine);
  EXPECT_FALSE(engine->sidecar_ready.load());
  EXPECT_EQ(engine->status_message(), "Local OCR sidecar is unreachable");

  // As in the moments before the watch notices: the flags still say ready.
  engine->sidecar_ready = engine->ocr_ready = true;
  // Drops the recorder. Its limit is used up, so it would return false at the first pause and end
  // the wait for the new server inside recognize.
  engine->timing.pause = nullptr;
  auto answer = recognize(app, *engine, "aGk=", "a.png", std::nullopt);
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  auto starts = server_log("start");
  ASSERT_EQ(starts.size(), 2u);
  auto requests = server_log("ocr");
  ASSERT_EQ(requests.size(), 1u);
  // The flags alone would have sent the picture to the old port. The request must show the second
  // server's process id instead, and the other program's log must hold neither a probe nor a
  // picture.
  EXPECT_EQ(requests[0]["pid"], starts[1]["pid"]);
  EXPECT_TRUE(log_in(impostor_folder, "health").empty());
  EXPECT_TRUE(log_in(impostor_folder, "ocr").empty());
}

TEST_F(SidecarLifecycle, WithNoServerStartedAProgramOnTheDefaultPortIsNeitherProbedNorSentPictures) {
  testing::WorkingDirectory away(temp / "elsewhere");
  // Without server.py no start can succeed, so the engine keeps the default port, the one the
  // other program is listening on.
  fs::remove(sidecar_folder / "server.py");
  // The default port is fixed, so something else on the machine may hold it already. The test is
  // then skipped, since it could prove nothing.
  if (!start_impostor(kDefaultSidecarPort)) GTEST_SKIP() << "port 18930 is taken on this machine";

  std::vector<std::string> ran;
  record_pauses(3);
  run_ocr_setup(app, engine, passing_stages(&ran));
  EXPECT_EQ(engine->sidecar_port.load(), kDefaultSidecarPort);
  // Limit 3 gives four recorded pauses, all of the watch's length. A wait for readiness would have
  // added shorter ones, so this shows that the setup skipped it.
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(4, 5000ms));  // the watch's alone
  EXPECT_FALSE(engine->sidecar_ready.load());

  // The recorder may stay in place here: the restart inside recognize fails before it gets to a
  // pause.
  auto answer = recognize(app, *engine, "aGk=", "a.png", std::nullopt);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, "Local OCR sidecar did not start");
  EXPECT_TRUE(log_in(impostor_folder, "health").empty());
  EXPECT_TRUE(log_in(impostor_folder, "ocr").empty());
}

TEST_F(SidecarLifecycle, AnAnswerOnTheServersPortWithoutItsProofIsNeverTrusted) {
  // Our first server runs but never listens, and another program holds its port.
  script({{"starts", {{{"listen", false}}, json::object()}}});
  StartOutcome started = start_sidecar(app, *engine);
  ASSERT_TRUE(started.server);
  ASSERT_TRUE(start_impostor(engine->sidecar_port.load()));
  record_pauses();
  EXPECT_FALSE(wait_until_ready(app, *engine, started.server));
  // The server process is alive, so the wait has no early reason to stop and uses all its sixty
  // probes. An answer without a valid proof counts as a failed probe, whatever its body says.
  EXPECT_EQ(pauses.size(), 60u);
  EXPECT_EQ(log_in(impostor_folder, "health").size(), 60u);  // asked, never believed
  EXPECT_TRUE(
      logged("Local OCR sidecar did not start: what answered on its port could not prove it is the "
             "server started"));
  // The sixty pauses recorded so far would be over the limit of 3 at the first call, and the watch
  // would end before its first round.
  pauses.clear();
  record_pauses(3);
  watch_health(app, *engine);
  EXPECT_FALSE(engine->sidecar_ready.load() || engine->ocr_ready.load());

  // The recognition replaces the server rather than sending the picture to what answers.
  engine->timing.pause = nullptr;
  auto answer = recognize(app, *engine, "aGk=", "a.png", std::nullopt);
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(server_log("start").size(), 2u);
  ASSERT_EQ(server_log("ocr").size(), 1u);
  EXPECT_EQ(server_log("ocr")[0]["authorized"], true);
  EXPECT_TRUE(log_in(impostor_folder, "ocr").empty());
}

// A server that is up but still loading its engine: status 503 and ocr false, with a message. The
// waits treat this differently from no answer, as the tests below show.
const json kLoading = {{"status", 503}, {"body", {{"ocr", false}, {"message", "Loading RapidOCR..."}}}};
const json kReady = {{"status", 200}, {"body", {{"ocr", true}, {"message", ""}}}};

TEST_F(SidecarLifecycle, ARecognitionWaitsForALoadingServerAndReplacesItOnlyWhenItEndsOrTakesTooLong) {
  struct Case {
    const char* name;
    json first_server;
    std::size_t starts;
  };
  // The last column is the number of servers started by the end. Three loading answers are waited
  // out with one server; a server that loads past the limit or exits after two probes is replaced
  // by a second.
  const Case cases[] = {
      {"loads, then answers", {{"health", {kLoading, kLoading, kLoading, kReady}}}, 1},
      {"still loading at the limit", {{"health", {kLoading}}}, 2},
      {"ends while loading", {{"health", {kLoading}}, {"exit_after_health", 2}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stop_sidecar(*engine);
    // The old engine was just stopped and would refuse another start, so each round needs a new
    // one, with its pauses set again.
    engine = std::make_shared<EngineState>();
    engine->timing.quick_pause = engine->timing.slow_pause = 20ms;
    // Five pauses of 20 ms reach this limit. With a probe before the first and one after each, the
    // server gets six probes before it is replaced.
    engine->timing.loading_limit = 100ms;
    fs::remove(sidecar_folder / "log.jsonl");
    script({{"starts", {c.first_server, json::object()}}});
    ASSERT_TRUE(start_sidecar(app, *engine).server);
    ASSERT_TRUE(wait_for_listening());
    pauses.clear();
    // Real pauses, because the exits and answers here come from another process that needs time to
    // get to them.
    record_real_pauses();

    auto answer = recognize(app, *engine, "aGk=", "a.png", std::nullopt);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    auto starts = server_log("start");
    ASSERT_EQ(starts.size(), c.starts);
    // The first recorded request must come from the server started last, so a loading server that
    // was given up has not been sent the picture.
    EXPECT_EQ(server_log("ocr").at(0)["pid"], starts.back()["pid"]);
    EXPECT_TRUE(logged("Waiting for the local OCR sidecar to load its engine"));
    if (c.starts == 1) {
      EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, 20ms));
    }
    // The replacement server writes its probes to the same log, so only those with the first
    // server's process id are counted.
    if (std::string_view(c.name) == "still loading at the limit") {
      // One probe, then one after each of the five pauses that make up the 100 ms.
      auto probes = std::ranges::count(server_log("health"), starts[0]["pid"], [](const json& e) { return e["pid"]; });
      EXPECT_EQ(probes, 6);
    }
  }
}

// A slow machine loading the engine: the first start waits for it exactly as a restart does.
TEST_F(SidecarLifecycle, TheFirstStartAndARestartWaitBeyondTheirProbesForAServerThatIsStillLoading) {
  json health = json::array();
  // Seventy loading answers are more than the sixty probes after which an unproven server is given
  // up. A wait that counted loading answers against that number would fail here.
  for (int i = 0; i < 70; ++i) health.push_back(kLoading);
  health.push_back(kReady);
  for (const bool first_start : {true, false}) {
    SCOPED_TRACE(first_start ? "first start" : "restart");
    stop_sidecar(*engine);
    engine = std::make_shared<EngineState>();
    engine->timing.quick_pause = engine->timing.slow_pause = 20ms;
    fs::remove(sidecar_folder / "log.jsonl");
    script({{"health", health}});
    pauses.clear();
    record_real_pauses();
    if (first_start) {
      StartOutcome started = start_sidecar(app, *engine);
      ASSERT_TRUE(started.server);
      EXPECT_TRUE(wait_until_ready(app, *engine, started.server));
    } else {
      // Nothing is running at this point, so the restart has no server to end and starts the first
      // one; the single "start" line below fits both rounds.
      ASSERT_TRUE(restart_sidecar(app, *engine).ok()) << engine->status_message();
    }
    EXPECT_EQ(server_log("health").size(), 71u);
    // More than 69 means at least 70: one pause for each loading answer between the 71 probes.
    EXPECT_GT(pauses.size(), 70u - 1u);
    EXPECT_EQ(server_log("start").size(), 1u);
    EXPECT_TRUE(engine->sidecar_ready.load() && engine->ocr_ready.load());
    EXPECT_EQ(status_events().back()["message"], "Local OCR engine is ready");
  }
  // The app handle is shared by both rounds, so this covers the events of the first start and of
  // the restart together.
  for (const auto& event : status_events()) EXPECT_NE(event["message"], "Local OCR sidecar did not start");
}

TEST_F(SidecarLifecycle, AProviderSwitchWaitsOnlyForALoadingServerOfItsProviderAndRestartsAnyOther) {
  struct Case {
    const char* name;
    std::string provider;
    json health;  // of the server running before the switch, started with "rapid"
    bool restarts;
  };
  const Case cases[] = {
      {"loading, same provider", "rapid", {kLoading, kLoading, kReady}, false},
      {"loading, other provider", "paddle", {kLoading, kLoading, kReady}, true},
      // The provider already chosen: every step runs again, the restart included.
      {"ready, same provider", "rapid", {kReady}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stop_sidecar(*engine);
    engine = std::make_shared<EngineState>();
    engine->timing.quick_pause = engine->timing.slow_pause = 20ms;
    fs::remove(sidecar_folder / "log.jsonl");
    ASSERT_TRUE(write_provider(*app, "rapid").ok());
    // The script of the first entry is for the server that runs before the switch. If the switch
    // starts another, that one gets the empty entry and is not held up by loading.
    script({{"starts", {{{"health", c.health}}, json::object()}}});
    StartOutcome before = start_sidecar(app, *engine);
    ASSERT_TRUE(before.server);
    ASSERT_TRUE(wait_for_listening());
    // Only the ready case is waited for. In the other two the switch has to meet a server that is
    // still loading.
    if (c.health == json{kReady}) {
      ASSERT_TRUE(wait_until_ready(app, *engine, before.server));
    }
    // The handle collects events over all the cases, so the switch's own are found by subtracting
    // those sent before it.
    const std::size_t events_before = status_events().size();

    std::vector<std::string> ran;
    ASSERT_TRUE(set_ocr_provider(app, *engine, c.provider, passing_stages(&ran)).ok()) << engine->status_message();
    // Choosing rapid runs its model and verify stages even when it is the provider already; "env"
    // is absent because the environment is ready.
    const std::vector<std::string> steps =
        c.provider == "rapid" ? std::vector<std::string>{"models", "verify"} : std::vector<std::string>{"paddle"};
    EXPECT_EQ(ran, steps);
    EXPECT_EQ(testing::read_file(app_data / "manifests" / "ocr-provider.txt"), c.provider + "\n");
    auto starts = server_log("start");
    ASSERT_EQ(starts.size(), c.restarts ? 2u : 1u);
    EXPECT_EQ(starts.back()["env"]["VELLUMORIX_OCR_PROVIDER"], c.provider);
    if (c.restarts) {
      // Checked only where a restart is expected. In the first case the same server goes on and
      // becomes ready, so its process must still be there.
      EXPECT_FALSE(process_exists(before.server->id));  // ended and reaped
    }
    EXPECT_TRUE(engine->sidecar_ready.load() && engine->ocr_ready.load());
    // The wait's (for the loading server or the new one), then the switch's own.
    EXPECT_EQ(status_events().size() - events_before, 2u);
    EXPECT_EQ(status_events().back()["ocr_provider"], c.provider);
  }
}

TEST_F(SidecarLifecycle, ASwitchToRapidProvisionsTheEnvironmentFirstWhenItIsNotReady) {
  ASSERT_TRUE(write_provider(*app, "paddle").ok());
  // Sets the labels that belong to paddle, so that the change back to rapid can be seen; a new
  // engine starts with rapid's own.
  engine->set_engine_labels("PP-OCRv5 server", "PaddleOCR via PaddlePaddle");
  // The first check finds the environment unusable; once provisioned it passes.
  python.script({{"answers", {{"rapid-import", {1, 0}}}}});
  std::vector<std::string> ran;
  ASSERT_TRUE(set_ocr_provider(app, *engine, "RapidOCR", passing_stages(&ran)).ok()) << engine->status_message();
  // The failed first check puts "env" in front of the two rapid stages. A switch with a ready
  // environment runs "models" and "verify" alone.
  EXPECT_EQ(ran, (std::vector<std::string>{"env", "models", "verify"}));
  EXPECT_EQ(testing::read_file(app_data / "manifests" / "ocr-provider.txt"), "rapid\n");
  EXPECT_EQ(engine->model_label(), "PP-OCRv5 mobile");
  EXPECT_EQ(engine->runtime_label(), "RapidOCR via ONNXRuntime");
  auto starts = server_log("start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["env"]["VELLUMORIX_OCR_PROVIDER"], "rapid");
  auto events = status_events();
  ASSERT_EQ(events.size(), 2u);  // the wait's, then the switch's own
  EXPECT_EQ(events[1]["ocr_provider"], "rapid");
  EXPECT_EQ(events[1]["ocr_model_type"], "mobile");
}

TEST_F(SidecarLifecycle, ASwitchWhoseRestartFailsKeepsTheNewChoiceAndSaysTheServerDidNotStart) {
  // Every stage passes and the server then exits by itself, so the failure comes after the choice
  // has been stored.
  script({{"exit_code", 3}});
  std::vector<std::string> ran;
  auto switched = set_ocr_provider(app, *engine, "paddle", passing_stages(&ran));
  ASSERT_FALSE(switched.ok());
  EXPECT_EQ(switched.error().message, "Local OCR sidecar did not start");
  EXPECT_TRUE(logged("Local OCR sidecar did not start: the server process has ended"));
  // Unlike a failed stage, a failed restart does not undo the switch: file and labels name paddle,
  // whose models are in place, and a later start will use it.
  EXPECT_EQ(testing::read_file(app_data / "manifests" / "ocr-provider.txt"), "paddle\n");
  EXPECT_EQ(engine->model_label(), "PP-OCRv5 server");
  EXPECT_EQ(engine->runtime_label(), "PaddleOCR via PaddlePaddle");
  auto events = status_events();
  ASSERT_EQ(events.size(), 1u);  // the wait's; the switch sends none of its own
  EXPECT_EQ(events[0]["ready"], false);
  EXPECT_EQ(events[0]["ocr_provider"], "paddle");
}

// A server whose watcher is killed ends with it at once. The watch then finds no server, and the
// next recognition starts a new one, under a watcher of its own.
TEST_F(SidecarLifecycle, AServerWhoseWatcherIsKilledEndsAndTheNextRecognitionStartsANewOne) {
  ASSERT_TRUE(restart_sidecar(app, *engine).ok()) << engine->status_message();
  const int first = server_log("start").at(0)["pid"];
  auto stat = testing::process_stat(first);
  ASSERT_TRUE(stat);
  // The server runs in a process group led by its watcher, so the group number is also the
  // watcher's process id. The check below makes sure that the server is not the leader itself, as
  // killing it directly would prove nothing.
  const int watcher = stat->group;
  ASSERT_NE(watcher, first);
  // A positive number names one process and not the group. The server is thus not signalled by
  // this command, and its end has to come from the code under test.
  auto killed = host::run_and_capture({.program = "kill", .args = {"-KILL", std::to_string(watcher)}});
  ASSERT_TRUE(killed.ok() && killed->status.success());
  EXPECT_TRUE(process_ends(first));
  EXPECT_TRUE(logged("The watcher of " + (app_data / "ocr-venv" / "bin" / "python").string() + " (process group " +
                     std::to_string(watcher) + ") has ended while the program runs: the group is ended with it"));

  // Three rounds bring the watch to unreachable, as in the test with the ended server, and the
  // ready flag is cleared.
  record_pauses(3);
  watch_health(app, *engine);
  EXPECT_FALSE(engine->sidecar_ready.load());
  EXPECT_EQ(engine->status_message(), "Local OCR sidecar is unreachable");

  // The used-up recorder would end the wait for the new server at its first pause, so it is
  // removed before the recognition.
  engine->timing.pause = nullptr;
  auto answer = recognize(app, *engine, "aGk=", "a.png", std::nullopt);
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  auto starts = server_log("start");
  ASSERT_EQ(starts.size(), 2u);
  const int second = starts[1]["pid"];
  EXPECT_EQ(server_log("ocr").at(0)["pid"], second);
  auto second_stat = testing::process_stat(second);
  ASSERT_TRUE(second_stat);
  // The second server again has a leader other than itself, and not the one that was killed, so it
  // has the same protection as the first.
  EXPECT_NE(second_stat->group, second);
  EXPECT_NE(second_stat->group, watcher);
}

}  // namespace
}  // namespace vx::sidecar
