/*
 * Checks how the chosen OCR provider is normalised, read from and written to a small text file in
 * the manifests folder, and how damaged UTF-8 is decoded. Normalising reports unknown names as
 * errors, while reading falls back to "rapid". The file tests use a temporary data folder and
 * compare exact bytes and messages, so a change of wording or line end fails them.
 */
#include "sidecar/state/ocr_provider.hpp"

#include <gtest/gtest.h>

#include "common/unicode_text.hpp"
#include "sidecar/state/engine_paths.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_files.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::FakeAppHandle;
using testing::TempDir;

TEST(NormalizeProvider, AliasesAndRejections) {
  struct Case {
    std::string input;
    std::string result;  // the canonical provider, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"onnx", "rapid", true},
      {"rapid", "rapid", true},
      {"compact", "rapid", true},
      {"  RapidOCR ", "rapid", true},
      {"ONNXRuntime", "rapid", true},
      {"paddle", "paddle", true},
      {"Server", "paddle", true},
      {"PaddleOCR", "paddle", true},
      {"\u3000paddle\n", "paddle", true},
      {"PADDLE\r\n", "paddle", true},
      {"mobile", "Unsupported OCR provider: mobile", false},
      {"", "Unsupported OCR provider: ", false},
      {"  Rapid OCR ", "Unsupported OCR provider: rapid ocr", false},
      {"ΣΟΦΟΣ", "Unsupported OCR provider: σοφος", false},
      {"İ", "Unsupported OCR provider: i\u0307", false},
  };
  for (const auto& c : cases) {
    auto provider = normalize_provider(c.input);
    // Has to stop the test on a mismatch, because the next line reads either the value or the
    // error.
    ASSERT_EQ(provider.ok(), c.ok) << c.input;
    EXPECT_EQ(c.ok ? *provider : provider.error().message, c.result) << c.input;
  }
}

TEST(ProviderFile, ReadsRapidForAnythingButAnAlias) {
  TempDir temp;
  FakeAppHandle app(temp.path());
  fs::path file = manifests_dir(app) / "ocr-provider.txt";
  EXPECT_EQ(read_provider(app), "rapid");  // missing
  const std::pair<std::string, std::string> contents[] = {{"", "rapid"},
                                                          {"\xff\xfe paddle", "rapid"},
                                                          {"mobile\n", "rapid"},
                                                          {"PADDLE\r\n", "paddle"},
                                                          {"server", "paddle"}};
  for (const auto& [content, provider] : contents) {
    testing::write_file(file, content);
    EXPECT_EQ(read_provider(app), provider) << content;
  }
}

TEST(ProviderFile, WriteStoresExactBytesAndLeavesNoStrayFiles) {
  TempDir temp;
  FakeAppHandle app(temp / "data");
  ASSERT_TRUE(write_provider(app, "paddle").ok());
  EXPECT_EQ(testing::read_file(manifests_dir(app) / "ocr-provider.txt"), "paddle\n");
  EXPECT_EQ(read_provider(app), "paddle");
  ASSERT_TRUE(write_provider(app, "rapid").ok());
  EXPECT_EQ(testing::read_file(manifests_dir(app) / "ocr-provider.txt"), "rapid\n");
  // One entry means that only the provider file itself is left after two writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(manifests_dir(app)), fs::directory_iterator()), 1);
}

TEST(ProviderFile, WriteFailuresNameTheirStep) {
  TempDir temp;
  // A file where the data folder should be: the manifests folder cannot be created.
  testing::write_file(temp / "blocked", "");
  FakeAppHandle blocked(temp / "blocked");
  auto created = write_provider(blocked, "rapid");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message, "Failed to create OCR provider manifest directory: Not a directory (os error 20)");

  // A folder in the file's place: the new content cannot replace it, and no stray file is left.
  FakeAppHandle occupied(temp / "occupied");
  // The inner folder keeps the occupied path from being empty, so it cannot simply be removed to
  // make way.
  fs::create_directories(manifests_dir(occupied) / "ocr-provider.txt" / "inner");
  auto written = write_provider(occupied, "rapid");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, "Failed to write OCR provider manifest: Is a directory (os error 21)");
  EXPECT_EQ(std::distance(fs::directory_iterator(manifests_dir(occupied)), fs::directory_iterator()), 1);
}

TEST(UnicodeText, LossyDecodingReplacesEachBadSequence) {
  EXPECT_EQ(to_utf8_lossy("ok \xe2\x82\xac"), "ok \xe2\x82\xac");
  // The literal is split because "\xffb" would be read as one longer hex escape.
  EXPECT_EQ(to_utf8_lossy(std::string("a\xff") + "b"), std::string("a\uFFFD") + "b");
  EXPECT_EQ(to_utf8_lossy("\xe2\x82"), "\uFFFD");                  // truncated sequence: one replacement
  // An encoded U+D800. A0 may not follow ED, so no two bytes form a valid start and each is
  // replaced alone.
  EXPECT_EQ(to_utf8_lossy("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
  // An overlong encoding of "/", which UTF-8 forbids.
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));
}

}  // namespace
}  // namespace vx::sidecar
