/*
 * Runs scripts in the program's page that call host commands, then checks both what the page got
 * back and what is on disk. Most tests put the shared script helpers before their own script and
 * receive one JSON result through done. The same byte pattern is computed in the page and here, so
 * large files can be compared without carrying their bytes in the result. The fixture keeps the
 * program's folders below the test's home and adds one folder beside it, for paths the page may
 * not write unasked. The restart test instead opens its own session on a copied program file,
 * which it replaces while it runs.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/app_window_test.hpp"

// The host's plugin commands as the page calls them in the real window: files in the cache and
// beyond the scope, events the page listens to, and a save dialog answered through automation.

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The page's side of a call: resolves with {ok, value} or {ok: false, error}.
constexpr char kCall[] = R"JS(
  const host = window.__VELLUMORIX_HOST__;
  const call = (command, args) => host.invoke(command, args).then(
      (value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)}));
  const pattern = (n) => { const b = new Uint8Array(n); for (let i = 0; i < n; i++) b[i] = (i * 31 + (i >> 8)) & 255; return b; };
  const toBase64 = (bytes) => { let s = ''; for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)); return btoa(s); };
)JS";

// Must give the same bytes as the script's function of that name in kCall. The i >> 8 term makes
// neighbouring blocks of 256 bytes differ: index 0 gives 0 and index 256 gives 1, where i * 31
// alone would give 0 twice. The sequence repeats after 65536 bytes.
std::string pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 31 + (i >> 8)) & 255);
  return bytes;
}

// A file that cannot be opened reads as empty, so a comparison with expected content fails instead
// of throwing.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The program gets a home folder of its own, so the scope's $HOME is the test's.
class PluginsE2E : public e2e::AppWindowTest {
 protected:
  // The base class goes first because home_ is used here. The driver it leaves is destroyed before
  // the new one is built; a plain assignment would have both alive for a moment.
  void SetUp() override {
    AppWindowTest::SetUp();
    // A sibling whose path starts with the very text of home_, so a scope check that only compared
    // text prefixes would take it for a path inside.
    outside_ = home_.string() + "-outside";
    fs::create_directories(outside_);
    driver_.reset();
    driver_ = std::make_unique<e2e::DriverProcess>(
        std::map<std::string, std::string>{{"HOME", home_.string()},
                                           {"XDG_DATA_HOME", (home_ / "data").string()},
                                           {"XDG_CACHE_HOME", (home_ / "cache").string()},
                                           {"XDG_CONFIG_HOME", (home_ / "config").string()}});
  }
  // The outside folder is not below home_, so it needs a removal of its own.
  void TearDown() override {
    AppWindowTest::TearDown();
    fs::remove_all(outside_);
  }

  fs::path outside_;
};

TEST_F(PluginsE2E, WritesReadsAndRefusesFilesAsThePageAsks) {
  auto session = start();
  // 4194307 bytes leave one over when taken in threes, so the base64 text ends in padding.
  constexpr std::size_t kSize = 4 * 1024 * 1024 + 3;
  // 16777221 bytes: two lengths of 8 MiB and five bytes more. It has to exceed one piece, because
  // the unreadable Blob below fails only for a slice that starts after 0.
  constexpr std::size_t kLarge = 2 * 8 * 1024 * 1024 + 5;
  fs::path refused = outside_ / "deck.pptx";
  // All calls run in one script, and a refused call becomes an {ok: false} value, so it does not
  // stop those after it. Paths are inserted through json dump(), which quotes and escapes them
  // into valid script literals.
  json result = session->execute_async(std::string(kCall) + R"JS(
    (async () => {
      const cache = (await call('plugin:path|resolve_directory', {directory: 16})).value;
      const folder = cache + '/pptx/deep';
      const made = await call('plugin:fs|mkdir', {path: folder, options: {recursive: true}});
      const exists = await call('plugin:fs|exists', {path: folder});
      const data = toBase64(pattern()JS" +
                                       std::to_string(kSize) + R"JS());
      const written = await call('plugin:fs|write_file', {path: folder + '/deck.pptx', data});
      const read = await call('plugin:fs|read_file', {path: folder + '/deck.pptx'});
      // Bytes travel as they are, in a call of their own whatever their size, and stay the caller's.
      const mine = pattern()JS" + std::to_string(kSize) +
                                       R"JS(), largeMine = pattern()JS" + std::to_string(kLarge) + R"JS();
      const bytes = await call('plugin:fs|write_file', {path: folder + '/bytes.pptx', data: mine});
      // A Blob is read and sent a piece at a time; so are bytes larger than a piece.
      const blob = await call('plugin:fs|write_file', {path: folder + '/blob.pptx', data: new Blob([pattern()JS" +
                                       std::to_string(kLarge) + R"JS()])});
      const large = await call('plugin:fs|write_file', {path: folder + '/large.pptx', data: largeMine});
      const kept = [mine.byteLength, largeMine.byteLength, largeMine[largeMine.length - 1]];
      // A Blob that cannot be read halfway fails the call with the reader's error; nothing is written.
      class Unreadable extends Blob {
        slice(start, end) { return start > 0 ? {arrayBuffer: () => Promise.reject(new Error('the file went away'))} : super.slice(start, end); }
      }
      const unreadable = await call('plugin:fs|write_file', {path: folder + '/unreadable.pptx', data: new Unreadable([pattern()JS" +
                                       std::to_string(kLarge) + R"JS()])});
      // A name beyond ASCII travels in the call's text, whichever way the call goes.
      const few = await call('plugin:fs|write_file', {path: folder + '/few \u00e9\u20ac.bin', data: new Uint8Array([0, 255, 10])});
      const outside = await call('plugin:fs|write_file', {path: )JS" +
                                       json(refused.string()).dump() + R"JS(, data: btoa('x')});
      const setter = await call('plugin:window|set_title', {value: 'x'});
      const shell = await call('plugin:shell|open', {path: 'file:///etc/passwd'});
      done({cache, made, exists, written, same: read.ok && read.value === data, bytes, blob, large, kept, unreadable, few, outside, setter, shell});
    })();)JS");
  EXPECT_EQ(result["cache"], (home_ / "cache" / kAppId).string());
  EXPECT_EQ(result["made"], (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(result["exists"], (json{{"ok", true}, {"value", true}}));
  EXPECT_EQ(result["written"], (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(result["same"], true);
  EXPECT_EQ(slurp(home_ / "cache" / kAppId / "pptx" / "deep" / "deck.pptx"), pattern(kSize));
  // The result of the base64 write was checked above, so it serves as the expected success for the
  // other ways of writing.
  EXPECT_EQ(result["bytes"], result["written"]);
  EXPECT_EQ(slurp(home_ / "cache" / kAppId / "pptx" / "deep" / "bytes.pptx"), pattern(kSize));
  EXPECT_EQ(result["blob"], result["written"]);
  EXPECT_EQ(slurp(home_ / "cache" / kAppId / "pptx" / "deep" / "blob.pptx"), pattern(kLarge));
  EXPECT_EQ(result["large"], result["written"]);
  EXPECT_EQ(slurp(home_ / "cache" / kAppId / "pptx" / "deep" / "large.pptx"), pattern(kLarge));
  // Taken after the writes: a buffer handed over instead of copied would have length 0 in the
  // page. The last byte, at index 16777220, is 124: the product contributes 4 * 31 and the shifted
  // index, 65536, contributes 0. The cast gives a number from 0 to 255, as a Uint8Array does.
  EXPECT_EQ(result["kept"], (json{kSize, kLarge, static_cast<unsigned char>(pattern(kLarge).back())}));
  // String() of an Error object would begin with "Error: ", so this also checks that the page gets
  // the bare message.
  EXPECT_EQ(result["unreadable"], (json{{"ok", false}, {"error", "the file went away"}}));
  // The first piece could be read, so this shows that a failure halfway leaves no partial file
  // under the name.
  EXPECT_FALSE(fs::exists(home_ / "cache" / kAppId / "pptx" / "deep" / "unreadable.pptx"));
  EXPECT_EQ(result["few"], result["written"]);
  EXPECT_EQ(slurp(home_ / "cache" / kAppId / "pptx" / "deep" / "few \u00e9\u20ac.bin"), std::string("\0\xff\n", 3));
  EXPECT_EQ(result["outside"]["error"], "forbidden path: " + refused.string());
  // The error text alone would not prove that nothing was written.
  EXPECT_FALSE(fs::exists(refused));
  EXPECT_EQ(result["setter"]["error"], "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(result["shell"]["error"], "Only web addresses (http or https) can be opened: file:///etc/passwd");
}

TEST_F(PluginsE2E, AListenedEventReachesThePage) {
  auto session = start();
  // The array exists and the listener is requested before the event is emitted, so the handler has
  // somewhere to put the payload.
  json listened = session->execute_async(std::string(kCall) + R"JS(
    window.__received = [];
    host.listen('vx-probe', (event) => window.__received.push(event.payload));
    call('automation_emit', {event: 'vx-probe', payload: {n: 1}}).then(done);)JS");
  EXPECT_EQ(listened["ok"], true);
  // The answer to the emit call and the event itself are separate messages, so the test waits for
  // the event instead of reading the array at once.
  ASSERT_TRUE(session->wait_for("window.__received.length === 1", 10s));
  EXPECT_EQ(session->execute("return window.__received;"), json::parse(R"([{"n": 1}])"));
}

// A store the page fills and saves lands as a JSON file in the app data folder; a path out of
// that folder is refused.
TEST_F(PluginsE2E, AStoreThePageSavesLandsInTheAppDataFolder) {
  auto session = start();
  json result = session->execute_async(std::string(kCall) + R"JS(
    (async () => {
      const rid = (await call('plugin:store|load', {path: 'prefs/app.json', options: {defaults: {theme: 'dark'}}})).value;
      await call('plugin:store|set', {rid, key: 'folder', value: '/home/me/History'});
      const got = await call('plugin:store|get', {rid, key: 'folder'});
      const saved = await call('plugin:store|save', {rid});
      const again = await call('plugin:store|get_store', {path: 'prefs/app.json'});
      const outside = await call('plugin:store|load', {path: '../escape.json'});
      done({rid, got, saved, again, outside});
    })();)JS");
  EXPECT_EQ(result["got"]["value"], json::parse(R"(["/home/me/History", true])"));
  EXPECT_EQ(result["saved"], (json{{"ok", true}, {"value", nullptr}}));
  // Asking for the same path again gives the store already loaded, not a second one with values of
  // its own.
  EXPECT_EQ(result["again"]["value"], result["rid"]);
  // The page never set theme, so its presence shows that defaults are saved too. Both sides are
  // parsed, which makes spacing and key order irrelevant.
  EXPECT_EQ(json::parse(slurp(home_ / "data" / kAppId / "prefs" / "app.json")),
            json::parse(R"({"theme": "dark", "folder": "/home/me/History"})"));
  EXPECT_EQ(result["outside"]["error"],
            "invalid store path \"../escape.json\": it must name a file relative to the app data folder, without "
            "\"..\"");
  // One level up from the program's app data folder is where "../escape.json" would have landed.
  EXPECT_FALSE(fs::exists(home_ / "data" / "escape.json"));
}

TEST_F(PluginsE2E, TheSaveDialogGivesTheCompletedNameWhichThePageMayWrite) {
  auto session = start();
  // The answer is queued before the dialog is asked for, so the save call finds it waiting. It has
  // no extension, to let the filter's be added.
  json result = session->execute_async(std::string(kCall) + R"JS(
    (async () => {
      await call('automation_dialog_answer', {answer: )JS" +
                                       json((outside_ / "deck").string()).dump() + R"JS(});
      const picked = await call('plugin:dialog|save', {options: {defaultPath: 'slides.pptx',
          filters: [{name: 'PowerPoint', extensions: ['pptx']}]}});
      const written = picked.ok ? await call('plugin:fs|write_file', {path: picked.value, data: toBase64(pattern(1000))}) : null;
      const sibling = await call('plugin:fs|write_file', {path: )JS" +
                                       json((outside_ / "other.pptx").string()).dump() + R"JS(, data: ''});
      done({picked, written, sibling});
    })();)JS");
  // The answer "deck" comes back as "deck.pptx".
  EXPECT_EQ(result["picked"]["value"], (outside_ / "deck.pptx").string());
  EXPECT_EQ(result["written"]["ok"], true) << result.dump();
  EXPECT_EQ(slurp(outside_ / "deck.pptx"), pattern(1000));
  // Picking a file opens that one path to the page; another name in the same folder stays refused.
  EXPECT_EQ(result["sibling"]["error"], "forbidden path: " + (outside_ / "other.pptx").string());
}

// A package upgrade replaces the program file while it runs; the restart starts the new file, not
// the deleted one the running process was started from.
TEST_F(PluginsE2E, RestartStartsTheProgramFileAsItIsNow) {
  // A private copy can be replaced without touching the built program, and its path tells this
  // test's process from others running the same binary.
  fs::path program = home_ / "app" / "vellumorix";
  fs::create_directories(program.parent_path());
  fs::copy_file(VX_APP_BINARY, program);
  auto session = std::make_unique<e2e::Session>(driver_->base_url(), program.string());
  // The page has to be up before the script below can use the host object.
  ASSERT_TRUE(session->wait_for("document.querySelector('aside nav') !== null", 30s));
  int old_pid = e2e::find_process_by_exe(program.string());
  ASSERT_GT(old_pid, 0);
  // The new file is written beside the old one and renamed over it. Linux refuses to write into a
  // program file that is being executed, whereas a rename leaves the running process on the old,
  // now deleted, file.
  fs::copy_file(VX_APP_BINARY, program.string() + ".new");
  fs::rename(program.string() + ".new", program);

  // The program may end before the automation's answer to this script reaches the driver, which
  // then reports an error of its own; the restart that follows is what counts.
  try {
    // The script returns without waiting for the restart call, whose answer might never come from
    // a program that is ending.
    session->execute("window.__VELLUMORIX_HOST__.invoke('plugin:process|restart', {}); return null;");
  } catch (const std::exception&) {
  }
  int new_pid = -1;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    new_pid = e2e::find_process_by_exe(program.string());
    // Both halves are needed: the new process may be found while the old one is still shutting
    // down, and the test wants the old one gone as well.
    if (new_pid > 0 && new_pid != old_pid && !fs::exists("/proc/" + std::to_string(old_pid))) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(old_pid))) << "the old process ends";
  // This has to stop the test: with new_pid still -1, the kill below would signal every process
  // the user is allowed to signal.
  ASSERT_GT(new_pid, 0) << "the replaced program file runs";
  EXPECT_NE(new_pid, old_pid);
  ::kill(new_pid, SIGKILL);
  session.reset();
}

}  // namespace
}  // namespace vx
