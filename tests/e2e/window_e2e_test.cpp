/*
 * Checks the native window and the command bridge between the page and the host by running scripts
 * inside the real page. The fixture starts a driver whose environment points the program at a
 * temporary home, and start() opens a session and waits until the page and its bridge are up. Most
 * tests then go through call() or an async script that catches rejections and hands them back as
 * JSON, so a failure in the page shows up in an expectation. Work that finishes later is awaited
 * by polling, or by a marker event or key known to come after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/webdriver.hpp"
#include "support/temp_files.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the real program window through WebKitWebDriver, with the app's folders in a temporary
// home so the test never touches the user's.
class WindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folders are made before the driver starts, because the program inherits these paths from
    // the driver's environment.
    for (const char* dir : {"data", "cache", "config"}) fs::create_directories(home_ / dir);
    driver_ = std::make_unique<e2e::DriverProcess>(
        std::map<std::string, std::string>{{"XDG_DATA_HOME", (home_ / "data").string()},
                                           {"XDG_CACHE_HOME", (home_ / "cache").string()},
                                           {"XDG_CONFIG_HOME", (home_ / "config").string()}});
  }
  // A test's sessions are locals and so are already closed here, while the driver still answers;
  // the temporary home is removed after the driver has gone.
  void TearDown() override { driver_.reset(); }

  std::unique_ptr<e2e::Session> start() {
    auto session = std::make_unique<e2e::Session>(driver_->base_url(), VX_APP_BINARY);
    // The bridge object alone is not enough: #root gains children only once the front end has
    // rendered. A timeout records a failure but still returns the session, so the test goes on.
    EXPECT_TRUE(
        session->wait_for("window.__VELLUMORIX_HOST__ && document.querySelector('#root').childElementCount > 0", 30s));
    return session;
  }

  // Calls a command through the page's bridge; gives {ok, value} or {ok, error, type}.
  static nlohmann::json call(e2e::Session& session, const std::string& command, const std::string& args) {
    // The command is quoted by dump(), but args is pasted in as JavaScript source, so both
    // {historyDir: null} and dumped JSON work. A rejection is turned into a value, with typeof
    // telling a plain string from an Error object.
    return session.execute_async("window.__VELLUMORIX_HOST__.invoke(" + nlohmann::json(command).dump() + ", " + args +
                                 ").then((value) => done({ok: true, value}), (error) => done({ok: false, error, type: "
                                 "typeof error}));");
  }

  testing::TempDir home_dir_;
  // Initialised from home_dir_, so it must stay declared after it.
  const fs::path home_ = home_dir_.path();
  std::unique_ptr<e2e::DriverProcess> driver_;
};

TEST_F(WindowE2E, ServesThePageAndAnswersCommandsThroughTheBridge) {
  auto session = start();
  EXPECT_TRUE(session->wait_for("location.href === 'vellumorix://localhost/workspace/images'", 10s));
  EXPECT_EQ(session->execute("return document.title;"), "Vellumorix Desktop Beta");

  nlohmann::json missing = call(*session, "no_such_command", "{}");
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["type"], "string");
  EXPECT_EQ(missing["error"], "Command no_such_command not found");

  nlohmann::json history = call(*session, "get_history_directory", "{historyDir: null}");
  EXPECT_EQ(history["ok"], true) << history.dump();
  EXPECT_EQ(history["value"], (home_ / "data" / "com.vellumorix.desktop.beta" / "History").string());

  nlohmann::json bad = call(*session, "get_history_directory", "{historyDir: 5}");
  EXPECT_EQ(bad["error"],
            "invalid args `historyDir` for command `get_history_directory`: invalid type: integer `5`, expected a "
            "string");

  // Routes of the front end serve the page; the window never leaves the app's origin.
  session->navigate("vellumorix://localhost/settings");
  EXPECT_TRUE(session->wait_for("document.querySelector('#root') && window.__VELLUMORIX_HOST__", 10s));
  session->execute("location.href = 'file:///etc/hostname'; return null;");
  // The expected outcome is that nothing happens, which gives no condition to poll for, so the
  // test waits a fixed time before reading the address.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(session->url(), "vellumorix://localhost/settings");
}

TEST_F(WindowE2E, NativeEventsReachPageListenersUntilTheyUnlisten) {
  auto session = start();
  // The second listener stays, so the test knows when a later event has arrived.
  session->execute(
      "const host = window.__VELLUMORIX_HOST__;"
      "window.__events = {first: [], second: []};"
      "window.__unlistenFirst = host.listen('e2e-event', (event) => window.__events.first.push(event));"
      "host.listen('e2e-event', (event) => window.__events.second.push(event.payload));"
      "return null;");
  // Each of these could break text spliced into a script without escaping: the line separator
  // U+2028, a closing script tag, quotes and a backslash.
  const nlohmann::json payload = {{"text", "caf\u00e9 \u2028 </script> \"quoted\" \\"}, {"count", 1}};
  auto emit = [&](const nlohmann::json& body) {
    return call(*session, "automation_emit", nlohmann::json{{"event", "e2e-event"}, {"payload", body}}.dump());
  };

  nlohmann::json first = emit(payload);
  EXPECT_EQ(first, (nlohmann::json{{"ok", true}, {"value", nullptr}})) << first.dump();
  ASSERT_TRUE(session->wait_for("window.__events.second.length === 1", 10s));
  EXPECT_EQ(session->execute("return window.__events.first;"),
            nlohmann::json::array({{{"event", "e2e-event"}, {"payload", payload}}}));

  session->execute("window.__unlistenFirst(); return null;");
  emit({{"count", 2}});
  ASSERT_TRUE(session->wait_for("window.__events.second.length === 2", 10s));
  EXPECT_EQ(session->execute("return window.__events.second[1];"), (nlohmann::json{{"count", 2}}));
  EXPECT_EQ(session->execute("return window.__events.first.length;"), 1) << "an unlistened handler hears nothing";
}

TEST_F(WindowE2E, EventsSentBeforeAnyoneListensGoToTheFirstListenerInOrder) {
  auto session = start();
  // An ASSERT inside a lambda leaves only the lambda; the test itself goes on after a failed emit.
  auto emit = [&](int count) {
    nlohmann::json sent = call(*session, "automation_emit",
                               nlohmann::json{{"event", "e2e-early"}, {"payload", {{"count", count}}}}.dump());
    ASSERT_EQ(sent["ok"], true) << sent.dump();
  };
  emit(1);
  emit(2);
  session->execute(
      "window.__early = {first: [], later: []};"
      "window.__VELLUMORIX_HOST__.listen('e2e-early', (event) => window.__early.first.push(event.payload));"
      "return null;");
  ASSERT_TRUE(session->wait_for("window.__early.first.length === 2", 10s));
  // A later listener hears only what comes after it.
  session->execute(
      "window.__VELLUMORIX_HOST__.listen('e2e-early', (event) => window.__early.later.push(event.payload));"
      "return null;");
  emit(3);
  ASSERT_TRUE(session->wait_for("window.__early.later.length === 1", 10s));
  // Events 1 and 2 were held for the first listener, which took them both, so the later one starts
  // with 3. Comparing the whole lists also catches a repeated or reordered event.
  EXPECT_EQ(session->execute("return window.__early;"),
            nlohmann::json::parse(R"({"first": [{"count": 1}, {"count": 2}, {"count": 3}], "later": [{"count": 3}]})"));
}

// 5 * 1024 * 1024 + 1 is 5242881 bytes, a multiple of 3, so the base64 text has 6990508 characters
// and no padding. Cutting two leaves a last group of two characters, whose four spare bits are
// random and rarely all zero; decoding and encoding it again would then give different text. The
// bytes are filled in steps of 65536 because getRandomValues refuses more at once.
TEST_F(WindowE2E, LargeValuesCrossTheBridgeExactlyAndErrorsStillReject) {
  auto session = start();
  // Megabytes of random bytes as base64 (as pictures and files travel), base64 that is not
  // canonical, and large text with characters beyond ASCII, nested among small values: more than
  // one piece of a call's body in all.
  nlohmann::json checks = session->execute_async(
      "(async () => {"
      "  const host = window.__VELLUMORIX_HOST__;"
      "  const bytes = new Uint8Array(5 * 1024 * 1024 + 1);"
      "  for (let i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));"
      "  const picture = bytes.toBase64();"
      "  const unpadded = picture.slice(0, -2);"
      R"JS(  const text = 'caf\u00e9 \ud83d\ude00 \u2028 </script> "q" \\ '.repeat(20000);)JS"
      "  const payload = {file: picture, list: [1, unpadded, {'a/b~c': text}], name: 'slide.png', none: null};"
      "  const echoed = await host.invoke('automation_echo', {payload});"
      "  const sized = await host.invoke('automation_echo', {payload: '', answerSize: 3000001});"
      "  const fail = (promise) => promise.then(() => 'resolved', (error) => [typeof error, error]);"
      "  return {"
      "    echoed: JSON.stringify(echoed) === JSON.stringify(payload),"
      "    fileIntact: echoed.file === picture, unpaddedIntact: echoed.list[1] === unpadded,"
      "    sized: [sized.length, sized.slice(0, 3), sized.slice(-3)],"
      "    badArgs: await fail(host.invoke('automation_echo', {payload: picture, answerSize: -1})),"
      "    unknown: await fail(host.invoke('no_such_command', {file: picture})),"
      "    small: await host.invoke('automation_echo', {payload: 'x'}),"
      "  };"
      "})().then(done, (error) => done({error: String(error)}));");
  // value() falls back to false, so a script that failed and returned only an error fails these
  // checks instead of throwing.
  EXPECT_EQ(checks.value("echoed", false), true) << checks.dump().substr(0, 500);
  EXPECT_EQ(checks.value("fileIntact", false), true);
  EXPECT_EQ(checks.value("unpaddedIntact", false), true);
  // The expected ends fit a repeated base64 alphabet: 3000001 is 46875 * 64 + 1, so the last full
  // round closes with +/ and a single A follows.
  EXPECT_EQ(checks["sized"], (nlohmann::json{3000001, "ABC", "+/A"}));
  // This call and the unknown command both carry the whole picture, so they show that a call with
  // a large body still rejects with its plain message.
  EXPECT_EQ(checks["badArgs"], (nlohmann::json{"string", "automation_echo needs a whole answerSize"}));
  EXPECT_EQ(checks["unknown"], (nlohmann::json{"string", "Command no_such_command not found"}));
  EXPECT_EQ(checks["small"], "x");
}

// A large answer reaches the page as the arguments of a function call on it; none of it may stay
// behind in the host once the page has it.
TEST_F(WindowE2E, LargeAnswersLeaveNothingBehindInTheHost) {
  auto session = start();
  // The cache folder belongs to this test alone, so its entry in the environment picks out this
  // test's program among others running from the same binary.
  const int program = e2e::find_program_by_environment(VX_APP_BINARY, "XDG_CACHE_HOME=" + (home_ / "cache").string());
  ASSERT_GT(program, 0);
  // The calls run one after another, each awaited before the next. A rejection makes the result a
  // string, which fails the comparison with the list of sizes.
  auto answers = [&](int count) {
    nlohmann::json sizes = session->execute_async(
        "(async () => { const sizes = [];"
        "  for (let i = 0; i < " +
        std::to_string(count) +
        "; ++i) sizes.push((await window.__VELLUMORIX_HOST__.invoke('automation_echo', {answerSize: 4000000})).length);"
        "  return sizes; })().then(done, (error) => done(String(error)));");
    ASSERT_EQ(sizes, nlohmann::json(std::vector<int>(count, 4000000)));
  };
  answers(5);  // the host's heap settles
  const long before = e2e::resident_kib(program);
  answers(40);
  // Kept answers would add 160 MB.
  EXPECT_LT(e2e::resident_kib(program) - before, 60 * 1024);
}

TEST_F(WindowE2E, OnlyTheAppsOwnPageReachesTheBridge) {
  auto session = start();
  session->execute(
      "window.__heard = [];"
      "window.__VELLUMORIX_HOST__.listen('e2e-stranger', (event) => window.__heard.push(event.payload));"
      "return null;");
  // The raw message is written out here because these attempts go around invoke(). The first one
  // adds a NUL and an x, so that something stands where the token belongs; the NUL is built as a
  // one-character string because a "\0" literal would append nothing.
  const std::string emit = R"({"command":"automation_emit","args":{"event":"e2e-stranger","payload":"stranger"}})";
  // The page itself, but without the bridge's token: the call path answers with a refusal.
  nlohmann::json own = session->execute_async(
      "(async () => {"
      "  const post = await fetch('/__call', {method: 'POST', body: " +
      nlohmann::json(emit + std::string(1, '\0') + "x").dump() +
      "});"
      "  const get = await fetch('/__call');"
      "  const piece = await fetch('/__call', {method: 'POST', headers: {'X-Vellumorix-Piece': 'guess:1'}, body: 'x'});"
      "  return {post: [post.status, await post.json()], get: [get.status, await get.text()],"
      "          piece: [piece.status, await piece.text()]};"
      "})().then(done, (error) => done({error: String(error)}));");
  // A refusal takes two forms: the plain POST gets status 200 with a JSON body saying ok is false,
  // while the GET and the piece with a guessed header get 403 and bare text.
  EXPECT_EQ(own["post"],
            (nlohmann::json{
                200, {{"ok", false}, {"error", "The command bridge is only open to the application's own page"}}}))
      << own.dump();
  EXPECT_EQ(own["get"], (nlohmann::json{403, "The command bridge is only open to the application's own page"}));
  EXPECT_EQ(own["piece"], own["get"]);

  // A frame of another origin (an opaque one, sandboxed) tries both ways in.
  session->execute_async(
      "const frame = document.createElement('iframe');"
      "frame.sandbox = 'allow-scripts'; frame.src = '/index.html'; frame.onload = () => done(null);"
      "document.body.appendChild(frame);");
  // The script above finished only at the frame's load event, so the frame is ready to be entered.
  // From here until the switch back, scripts run inside it.
  session->switch_to_frame(0);
  // The sandbox allows scripts but not the same origin, so the frame's origin is opaque although
  // its page comes from the app's address. It tries the native message handler directly and then a
  // fetch to the call path.
  nlohmann::json stranger = session->execute_async(
      "(async () => {"
      "  const message = " +
      nlohmann::json(emit).dump() +
      ";"
      "  const reply = await window.webkit.messageHandlers.vellumorix.postMessage(message);"
      "  const fetched = await fetch('vellumorix://localhost/__call', {method: 'POST', body: message + '\\0'})"
      "    .then((response) => 'read: ' + response.status, (error) => 'failed');"
      "  return {origin: window.origin, bridge: typeof window.__VELLUMORIX_HOST__, reply: JSON.parse(reply), fetched};"
      "})().then(done, (error) => done({error: String(error)}));");
  // call() needs the bridge object, which the frame does not have, so the top page must be
  // selected again first.
  session->switch_to_frame(std::nullopt);
  EXPECT_EQ(stranger["origin"], "null") << stranger.dump();
  EXPECT_EQ(stranger["bridge"], "undefined");
  EXPECT_EQ(stranger["reply"]["error"], "The command bridge is only open to the application's own page");
  // The fetch rejects, so the frame cannot even read a status. That the command had no effect is
  // shown by the list of heard events below.
  EXPECT_EQ(stranger["fetched"], "failed");

  // The app's own call still gets through, and it is the only event the page hears.
  EXPECT_EQ(call(*session, "automation_emit", R"({event: 'e2e-stranger', payload: 'own'})")["ok"], true);
  ASSERT_TRUE(session->wait_for("window.__heard.length > 0", 10s));
  // A stranger's event could still arrive after the app's own; the pause gives it time to show up
  // in the exact comparison.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(session->execute("return window.__heard;"), nlohmann::json::array({"own"}));
}

// A one-page PDF with a filled rectangle, with a correct cross-reference table.
std::string tiny_pdf() {
  // Object i in this list gets number i + 1, which the references such as 2 0 R rely on, so the
  // order matters. The stream's length of 26 is its 25 characters of drawing commands plus the
  // newline before endstream.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
      "<< /Length 26 >>\nstream\n1 0 0 rg 20 20 80 40 re f\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it is the position of the object's first byte; the
    // first one is 9, the length of the header line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  // The 5 counts the free entry 0 and the four objects. It is fixed here and again as /Size in the
  // trailer, so a new object means changing both.
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    // A cross-reference entry must be exactly 20 bytes: ten digits, five digits, the letter, their
    // spaces and the newline. With the terminating null that makes 21, which fits.
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

TEST_F(WindowE2E, ThePdfRendererLoadsAsModulesWithItsWorker) {
  auto session = start();
  nlohmann::json bytes = nlohmann::json::array();
  // Read as unsigned so that a byte above 127 could not become a negative number in the array
  // handed to the page.
  for (unsigned char c : tiny_pdf()) bytes.push_back(c);
  nlohmann::json rendered = session->execute_async(
      "(async () => {"
      "  const pdfjs = await import('/pdf.min.mjs');"
      "  pdfjs.GlobalWorkerOptions.workerSrc = '/pdf.worker.min.mjs';"
      "  const doc = await pdfjs.getDocument({data: new Uint8Array(" +
      bytes.dump() +
      "), isEvalSupported: false}).promise;"
      "  const page = await doc.getPage(1);"
      "  const viewport = page.getViewport({scale: 1});"
      "  const canvas = document.createElement('canvas');"
      "  canvas.width = viewport.width; canvas.height = viewport.height;"
      "  const context = canvas.getContext('2d');"
      "  await page.render({canvasContext: context, canvas, viewport}).promise;"
      "  const pixel = context.getImageData(60, 50, 1, 1).data;"
      "  const worker = await new Promise((resolve) => {"
      "    const w = new Worker('/pdf.worker.min.mjs', {type: 'module'});"
      "    w.onmessage = () => resolve('message'); w.onerror = (e) => resolve('error: ' + e.message);"
      "    setTimeout(() => resolve('silent'), 5000);"
      "  });"
      "  return {pages: doc.numPages, width: canvas.width, red: pixel[0], green: pixel[1], worker};"
      "})().then(done, (error) => done({error: String(error)}));");
  // The defaults here and below are values the checks reject, 255 for green among them, so a
  // script that failed cannot pass through missing fields.
  EXPECT_EQ(rendered.value("pages", 0), 1) << rendered.dump();
  EXPECT_EQ(rendered.value("width", 0), 200);
  // The rectangle spans x 20 to 100 and y 20 to 60 from the bottom of a page 100 high, which is
  // rows 40 to 80 of the canvas. The pixel at (60, 50) therefore lies inside it and must be pure
  // red.
  EXPECT_EQ(rendered.value("red", 0), 255);
  EXPECT_EQ(rendered.value("green", 255), 0);
  // The script starts the worker itself because pdf.js can fall back to running on the page's own
  // thread, so a correct drawing alone would not prove that the worker loads.
  EXPECT_EQ(rendered.value("worker", ""), "message") << "a module worker runs from the app's origin";
}

TEST_F(WindowE2E, TheWindowOpensAt1200By800ResizesDownTo900By600AndKeepsItsZoom) {
  auto session = start();
  nlohmann::json opened = session->window_rect();
  EXPECT_EQ(opened["width"], 1200) << opened.dump();
  EXPECT_EQ(opened["height"], 800) << opened.dump();
  // The page area equals the whole window, and a ratio of 1 is the baseline that the zoom check at
  // the end compares with.
  EXPECT_EQ(session->execute("return [innerWidth, innerHeight, devicePixelRatio];"), (nlohmann::json{1200, 800, 1}));

  // Smaller stops at the minimum; larger has no bound.
  nlohmann::json small = session->set_window_size(500, 400);
  EXPECT_EQ(small["width"], 900) << small.dump();
  EXPECT_EQ(small["height"], 600) << small.dump();
  nlohmann::json large = session->set_window_size(1380, 980);
  EXPECT_EQ(large["width"], 1380) << large.dump();
  EXPECT_EQ(large["height"], 980) << large.dump();
  session->set_window_size(1200, 800);
  // The page hears of the new size after the window has taken it, so the input below waits for the
  // page to catch up.
  ASSERT_TRUE(session->wait_for("innerWidth === 1200", 10s));

  // The zoom shortcuts and Ctrl with the wheel leave the page at its own scale. The page notes the
  // keys it hears: once it has heard the Shift pressed last, the input before it has all been
  // handled, zoom included.
  using nlohmann::json;
  // Listening on the window in the capture phase notes a key before any handler further down could
  // stop the event.
  session->execute("window.__keys = []; addEventListener('keydown', (e) => __keys.push(e.key), true); return null;");
  auto key = [](const char* type, const char* value) { return json{{"type", type}, {"value", value}}; };
  const char* control = "\uE009";
  const char* shift = "\uE008";
  // Each round presses and lifts Control around one key. WebDriver writes keys that are not plain
  // characters as private-use code points, as in the last two entries.
  for (const char* pressed : {"+", "=", "-", "\uE025", "\uE027"}) {
    session->perform_actions(
        json::array({json{{"type", "key"},
                          {"id", "keyboard"},
                          {"actions", json::array({key("keyDown", control), key("keyDown", pressed),
                                                   key("keyUp", pressed), key("keyUp", control)})}}}));
  }
  json scroll{{"type", "scroll"}, {"x", 600}, {"y", 400}, {"deltaX", 0}, {"deltaY", -500}};
  // WebDriver performs one action of every source per step. Control goes down while the wheel
  // pauses, then the wheel turns while the keyboard pauses, so the scroll happens with Control
  // held. Without the pauses both would fall into the same step.
  session->perform_actions(json::array(
      {json{{"type", "key"},
            {"id", "keyboard"},
            {"actions", json::array({key("keyDown", control), json{{"type", "pause"}}})}},
       json{{"type", "wheel"}, {"id", "wheel"}, {"actions", json::array({json{{"type", "pause"}}, scroll})}}}));
  session->perform_actions(json::array(
      {json{{"type", "key"},
            {"id", "keyboard"},
            {"actions", json::array({key("keyUp", control), key("keyDown", shift), key("keyUp", shift)})}}}));
  ASSERT_TRUE(session->wait_for("window.__keys.includes('Shift')", 10s));
  EXPECT_EQ(session->execute("return [innerWidth, innerHeight, devicePixelRatio];"), (nlohmann::json{1200, 800, 1}));
}

TEST_F(WindowE2E, ThePageRunsWithoutAPolicyFrozenPrototypesOrAFrameworkGlobal) {
  auto session = start();
  nlohmann::json page = session->execute_async(
      "(async () => {"
      "  const served = await fetch('/');"
      "  Object.prototype.__vxProbe = 'added';"
      "  const extended = ({}).__vxProbe;"
      "  delete Object.prototype.__vxProbe;"
      "  const frame = document.createElement('iframe');"
      "  document.body.appendChild(frame);"
      "  const plain = new Set(Object.getOwnPropertyNames(frame.contentWindow));"
      "  frame.remove();"
      "  return {"
      "    header: served.headers.get('content-security-policy'),"
      "    meta: document.querySelectorAll('meta[http-equiv]').length,"
      "    evaluated: new Function('return 6 * 7')(),"
      "    frozen: [Object.isFrozen(Object.prototype), Object.isFrozen(Array.prototype)],"
      "    extended,"
      "    globals: Object.getOwnPropertyNames(window).filter((name) => !plain.has(name)),"
      "  };"
      "})().then(done, (error) => done({error: String(error)}));");
  // A missing header reads as null. So would a script that failed, since the key would be absent,
  // but the checks that follow do not accept null.
  EXPECT_TRUE(page["header"].is_null()) << page.dump();
  EXPECT_EQ(page["meta"], 0);
  EXPECT_EQ(page["evaluated"], 42) << "no policy stops the page's own scripts";
  EXPECT_EQ(page["frozen"], (nlohmann::json{false, false}));
  EXPECT_EQ(page["extended"], "added");
  // Beyond the bridge's object only what the front end's own libraries set (React Router's
  // version mark, the timer functions a bundled library adds).
  EXPECT_EQ(page["globals"],
            nlohmann::json::array({"__VELLUMORIX_HOST__", "__reactRouterVersion", "setImmediate", "clearImmediate"}))
      << page.dump();
}

TEST_F(WindowE2E, ClosingTheWindowEndsTheProgram) {
  auto session = start();
  // Linux reports a running program by its resolved path, so links are resolved in the path to
  // look for as well.
  const std::string program = std::filesystem::canonical(VX_APP_BINARY).string();
  // The pid has to be taken while the window is open; afterwards there may be no process left to
  // find.
  int pid = e2e::find_process_by_exe(program);
  ASSERT_GT(pid, 0);
  // This closes the window but not the WebDriver session, so the ending is the program's own
  // doing. The session's destructor still sends its request later and ignores the answer.
  session->close_window();
  auto deadline = std::chrono::steady_clock::now() + 20s;
  // The folder under /proc lasts until the process has ended and its parent has collected it, so
  // the test polls for up to 20 seconds.
  while (fs::exists("/proc/" + std::to_string(pid)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

TEST_F(WindowE2E, BrowserStorageSurvivesARestart) {
  {
    auto session = start();
    session->execute("localStorage.setItem('vellumorix.e2e', 'kept'); return null;");
    // The first run is ended before the second begins. Both use the same temporary home, so the
    // value can only come back from what the first run left on disk.
    session->close();
  }
  auto session = start();
  EXPECT_EQ(session->execute("return localStorage.getItem('vellumorix.e2e');"), "kept");
}

}  // namespace
}  // namespace vx
