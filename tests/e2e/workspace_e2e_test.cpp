/*
 * Drives the page in the real window through a WebDriver-style session and checks what the DOM
 * then shows. Each test begins with start(), acts by click or send_keys, and polls with wait_for
 * before reading anything, because the page updates asynchronously. Fixture files are written
 * under home_, and their differing widths let a test tell from the loaded images which file landed
 * in which place.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/app_window_test.hpp"
#include "e2e/fixture_files.hpp"

// The workspace and settings screens in the real program window: pictures and a PDF chosen
// through the page's own file input, as the user's file chooser hands them over, and the
// settings rows over the real history command.

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WorkspaceE2E : public e2e::AppWindowTest {
 protected:
  // The colour bytes wrap modulo 256, so at x = 86 the red value 258 becomes 2. Only the width
  // matters to the tests, so give each picture its own.
  fs::path picture(const std::string& name, int width, int height) {
    fs::path path = home_ / name;
    e2e::write_png(path, width, height, [](int x, int y) {
      return e2e::Rgb{static_cast<unsigned char>(x * 3), static_cast<unsigned char>(y * 5), 160};
    });
    return path;
  }

  // Pairs each image's alt text with its natural width in document order. An image still loading
  // yields -1, so wait for every image to be complete before calling this.
  static nlohmann::json images(e2e::Session& session) {
    return session.execute(
        "return [...document.querySelectorAll('main img')].map((i) => [i.alt, i.complete ? i.naturalWidth : -1]);");
  }
};

TEST_F(WorkspaceE2E, PicturesChosenThroughTheFileInputBecomeSlidesInNameOrder) {
  // A file input takes several paths in one send_keys call, separated by newlines. They are given
  // as 10, 2, 1, and plain text order would put slide10 before slide2, so the expected 1, 2, 10
  // needs the numbers compared as numbers.
  std::string chosen = picture("slide10.png", 320, 180).string() + "\n" + picture("slide2.png", 200, 150).string() +
                       "\n" + picture("slide1.png", 160, 90).string();
  auto session = start();
  ASSERT_TRUE(session->wait_for(
      "[...document.querySelectorAll('main button')].some((b) => b.textContent === 'Choose imagesDrop files here')",
      10s));
  session->send_keys("input[type=file]", chosen);
  ASSERT_TRUE(session->wait_for("document.querySelectorAll('main aside img').length === 3", 10s));
  ASSERT_TRUE(session->wait_for("[...document.querySelectorAll('main img')].every((i) => i.complete)", 10s));
  EXPECT_EQ(images(*session), nlohmann::json::parse(R"j([["Slide 1", 160], ["Thumbnail 1", 160],
      ["Thumbnail 2", 200], ["Thumbnail 3", 320]])j"));
  // textContent joins neighbouring elements without a space, hence "1 / 3One".
  EXPECT_EQ(text_of(*session, "[data-testid=preview-footer]"), "1 / 3One merged PowerPoint file will be created");

  // The engine is not there to answer, so Convert waits for it and says why.
  nlohmann::json convert = session->execute(
      "const b = [...document.querySelectorAll('main button')].find((b) => b.textContent === 'Convert to PowerPoint');"
      "return [b.disabled, b.title.length > 0];");
  EXPECT_EQ(convert, nlohmann::json::parse("[true, true]"));

  session->click("main aside button:nth-of-type(3)");
  EXPECT_EQ(text_of(*session, "[data-testid=slide-position]"), "Slide 3 of 3");
  session->click("button[aria-label='Clear imported files']");
  EXPECT_TRUE(session->wait_for(
      "[...document.querySelectorAll('main button')].some((b) => b.textContent.startsWith('Choose images'))", 10s));
}

TEST_F(WorkspaceE2E, APdfChosenThroughTheFileInputIsRenderedIntoPages) {
  fs::path pdf = home_ / "Quarterly.pdf";
  e2e::write_pdf(pdf, {{960, 540}, {595.28, 841.89}});
  auto session = start();
  session->click("aside a[href='/workspace/pdf']");
  ASSERT_TRUE(session->wait_for(
      "[...document.querySelectorAll('main button')].some((b) => b.textContent.startsWith('Choose PDF'))", 10s));
  session->send_keys("input[type=file]", pdf.string());
  ASSERT_TRUE(session->wait_for("document.body.textContent.includes('Loaded 2 pages from PDF')", 30s));
  ASSERT_TRUE(session->wait_for("[...document.querySelectorAll('main img')].every((i) => i.complete)", 10s));
  // The expected widths are 1.5 times the page widths with the fraction dropped: 960 gives 1440,
  // and 595.28 gives 892.92, so 892.
  EXPECT_EQ(images(*session), nlohmann::json::parse(R"j([["Slide 1", 1440], ["Thumbnail 1", 1440],
      ["Thumbnail 2", 892]])j"));
  EXPECT_EQ(text_of(*session, "[data-testid=preview-footer]"),
            "1 / 2PDF pages will be rebuilt into one PowerPoint file");
}

TEST_F(WorkspaceE2E, SettingsShowTheRowsAndTheHistoryFolderInUse) {
  auto session = start();
  session->click("aside a[href='/settings']");
  ASSERT_TRUE(session->wait_for("document.querySelector('main h1')?.textContent === 'Settings'", 10s));
  const std::string folder = (home_ / "data" / kAppId / "History").string();
  // dump() quotes and escapes the path, making it a valid JavaScript string literal inside the
  // condition.
  ASSERT_TRUE(session->wait_for("document.body.textContent.includes(" + nlohmann::json(folder).dump() + ")", 10s));
  // Matches each paragraph that directly follows another, so a row reads as its title and then its
  // value.
  nlohmann::json rows = session->execute(
      "return [...document.querySelectorAll('main p + p')].map((p) => [p.previousElementSibling.textContent, "
      "p.textContent]);");
  EXPECT_EQ(rows, nlohmann::json::parse(R"j([["Appearance", "Light"], ["Text Recognition Model",
      "Fast local recognition"], ["Text Eraser Model", "Fast cleanup"], ["File Storage Location", )j" +
                                        nlohmann::json(folder).dump() + R"j(], ["App Update", "Ready to check"]])j"));
  EXPECT_TRUE(fs::is_directory(folder));

  // A check made from here cannot succeed (no update server is reachable), so the row shows the failure.
  session->click("main .divide-y > div:last-child button");
  ASSERT_TRUE(session->wait_for("document.body.textContent.includes('Check failed')", 10s));
  EXPECT_TRUE(session->wait_for("document.body.textContent.includes('Failed to check updates: ')", 10s));

  // The class shows the theme is applied; the stored value is read only after that.
  session->click("main [role=group] button:nth-of-type(2)");
  ASSERT_TRUE(session->wait_for("document.documentElement.classList.contains('dark')", 10s));
  EXPECT_EQ(session->execute("return localStorage.getItem('theme');"), "dark");
}

}  // namespace
}  // namespace vx
