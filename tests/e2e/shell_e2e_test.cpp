/*
 * Drives the program's real window through a WebDriver session and checks what the shell around
 * the pages shows and does. The fixture puts a fake desktop browser under home_ before a test
 * calls start(), so it is in place when the program comes up. The tests then mix page scripts with
 * real clicks, and poll with wait_for because the page changes some time after the input. Files
 * under home_ carry data both ways: the deck to save goes in, and opened.txt comes back from the
 * fake browser.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/app_window_test.hpp"

// The front end's shell in the real program window: where start-up lands, the sidebar, the
// history screen over the real history commands, the theme across a restart and the website link.

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ShellE2E : public e2e::AppWindowTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first: an ofstream creates no folders, so data/applications and
    // config must exist before the fake browser's files are written, or the writes fail silently.
    AppWindowTest::SetUp();
    install_fake_browser();
  }

  // The desktop's default web browser, as the program's window hands links to it, is a script
  // that writes down each address it is given.
  void install_fake_browser() {
    fs::path script = home_ / "browser.sh";
    // The script appends, so a link opened twice leaves two lines and fails the exact comparison
    // in the website test.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (home_ / "opened.txt").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(home_ / "data/applications/vx-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    // The defaults name the entry by its file name, so this text and the .desktop file's name
    // above must change together.
    std::ofstream(home_ / "config/mimeapps.list") << "[Default Applications]\n"
                                                     "x-scheme-handler/https=vx-test-browser.desktop\n"
                                                     "x-scheme-handler/http=vx-test-browser.desktop\n";
  }
};

TEST_F(ShellE2E, StartUpLandsOnTheImageWorkspaceBesideTheSidebar) {
  auto session = start();
  ASSERT_TRUE(session->wait_for("location.pathname === '/workspace/images'", 10s));
  EXPECT_EQ(session->url(), "vellumorix://localhost/workspace/images");
  EXPECT_EQ(session->execute("return history.length;"), 1) << "the redirect from / leaves no entry behind";
  // The address changes before the sidebar renders for it.
  ASSERT_TRUE(session->wait_for("document.querySelector('aside nav a[aria-current=page]') !== null", 10s));

  nlohmann::json links = session->execute(
      "return [...document.querySelectorAll('aside nav a')].map((a) => [a.textContent, a.getAttribute('href'), "
      "a.getAttribute('aria-current')]);");
  EXPECT_EQ(links, nlohmann::json::parse(R"j([["Workspace", "/workspace/images", "page"],
      ["Images", "/workspace/images", "page"], ["PDF", "/workspace/pdf", null],
      ["History", "/history", null], ["Settings", "/settings", null]])j"));
  // naturalWidth stays 0 until the picture has loaded, so 600 proves that the file was served and
  // decoded, not only that the tag exists.
  EXPECT_TRUE(session->wait_for("document.querySelector('aside img[alt=Vellumorix]').naturalWidth === 600", 10s));

  // Whatever the engine answers, its status line stands in the header and the page keeps working.
  EXPECT_TRUE(session->wait_for("document.querySelector('[data-testid=engine-status]')?.textContent.length > 0", 10s));
  session->click("aside a[href='/workspace/pdf']");
  EXPECT_TRUE(session->wait_for("location.pathname === '/workspace/pdf'", 10s));
  EXPECT_TRUE(session->wait_for(
      "[...document.querySelectorAll('main button')].some((b) => b.textContent.startsWith('Choose PDF'))", 10s));
}

TEST_F(ShellE2E, HistoryListsAPresentationSavedThroughTheRealCommand) {
  fs::path deck = home_ / "cache" / "desktop-beta-1.pptx";
  // 3000 bytes are 2.93 KiB, which the list below shows as 2.9 KB.
  std::ofstream(deck, std::ios::binary) << std::string(3000, 'x');
  auto session = start();
  nlohmann::json saved = session->execute_async(
      "window.__VELLUMORIX_HOST__.invoke('save_history_file', {sourcePath: " + nlohmann::json(deck.string()).dump() +
      ", historyDir: null, sourceKind: 'images'}).then(done, (error) => done({error}));");
  ASSERT_TRUE(saved.contains("name")) << saved.dump();

  session->click("aside a[href='/history']");
  ASSERT_TRUE(session->wait_for("document.querySelectorAll('main li').length === 1", 10s));
  EXPECT_EQ(text_of(*session, "main li p"), saved["name"].get<std::string>());
  std::string details = text_of(*session, "main li p + p");
  EXPECT_TRUE(details.ends_with(" · 2.9 KB")) << details;
  EXPECT_FALSE(details.starts_with("Unknown")) << details;
  EXPECT_EQ(text_of(*session, "main header h1 + p"), (home_ / "data" / kAppId / "History").string());

  // A second copy shows after Refresh, newest first.
  session->execute_async(
      "window.__VELLUMORIX_HOST__.invoke('save_history_file', {sourcePath: " + nlohmann::json(deck.string()).dump() +
      ", historyDir: null, sourceKind: 'pdf'}).then(done, done);");
  // The click below takes the first button in the header by position, so its label is checked
  // first.
  ASSERT_EQ(text_of(*session, "main header button"), "Refresh");
  session->click("main header button");
  ASSERT_TRUE(session->wait_for("document.querySelectorAll('main li').length === 2", 10s));
  EXPECT_TRUE(text_of(*session, "main li p").starts_with("vellumorix-pdf-"));
}

TEST_F(ShellE2E, TheThemeSurvivesARestart) {
  // Gives the dark class, the computed page colour and the paths of the sidebar images that CSS
  // leaves visible, so a logo hidden for the other theme does not count.
  const std::string look =
      "return [document.documentElement.classList.contains('dark'), getComputedStyle(document.body).backgroundColor, "
      "[...document.querySelectorAll('aside img')].filter((i) => getComputedStyle(i).display !== 'none')"
      ".map((i) => new URL(i.src).pathname)];";
  {
    // This session must end before the second one starts; both use the same home_, which is how
    // the stored theme reaches the next run.
    auto session = start();
    EXPECT_EQ(session->execute(look), nlohmann::json::parse(R"j([false, "rgb(255, 255, 255)", ["/brand-logo.png"]])j"));
    session->execute("localStorage.setItem('theme', 'dark'); return null;");
    session->close();
  }
  auto session = start();
  ASSERT_TRUE(session->wait_for("document.documentElement.classList.contains('dark')", 10s));
  EXPECT_EQ(session->execute(look), nlohmann::json::parse(R"j([true, "rgb(12, 10, 9)", ["/brand-logo-dark.png"]])j"));
}

TEST_F(ShellE2E, TheWebsiteLinkOpensInTheDesktopBrowserAndTheWindowStays) {
  auto session = start();
  ASSERT_TRUE(session->wait_for("location.pathname === '/workspace/images'", 10s));
  session->click("aside a[target=_blank]");
  fs::path opened = home_ / "opened.txt";
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       !fs::exists(opened) && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
  }
  // The shell creates opened.txt before printf writes to it, so the file can exist while still
  // empty. The pause lets the line arrive, and a second opening too if there is one.
  std::this_thread::sleep_for(500ms);
  std::ifstream in(opened);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "https://vellumorix.com/\n") << "opened once, in the desktop's browser";
  EXPECT_EQ(session->url(), "vellumorix://localhost/workspace/images");
}

}  // namespace
}  // namespace vx
