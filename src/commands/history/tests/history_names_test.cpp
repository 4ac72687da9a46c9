/*
 * Table-driven checks of the functions that build and recognise history file names, working on
 * strings alone without touching the file system.
 */
#include "commands/history/history_names.hpp"

#include <gtest/gtest.h>

namespace vx::history {
namespace {

TEST(HistoryNames, StemKeepsOnlyAsciiLettersDigitsDashAndUnderscore) {
  // Disallowed bytes are dropped, not replaced, and "slides" steps in only when nothing is left.
  // The accented last letter of the final case loses both its bytes, leaving "caf".
  const std::pair<std::string, std::string> cases[] = {
      {"images", "images"},
      {"pdf", "pdf"},
      {"my deck!", "mydeck"},
      {"a-b_c.9/..\\", "a-b_c9"},
      {"", "slides"},
      {"!?. /", "slides"},
      {"\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC", "slides"},
      {"caf\xC3\xA9", "caf"},
  };
  for (const auto& [kind, stem] : cases) EXPECT_EQ(sanitize_file_stem(kind), stem) << kind;
}

TEST(HistoryNames, FileNameCarriesCounterOnlyWhenGiven) {
  EXPECT_EQ(history_file_name("images", 1700000000123, 0), "vellumorix-images-1700000000123.pptx");
  EXPECT_EQ(history_file_name("pdf", 5, 12), "vellumorix-pdf-5-12.pptx");
}

TEST(HistoryNames, PresentationExtensionIsPptxInAnyCaseAfterTheLastDot) {
  // Something must precede the last dot: "..pptx" passes with "." as its stem, while ".pptx" has
  // none. The last case starts its extension with a fullwidth p, which must not match the ASCII
  // letter.
  const std::pair<std::string, bool> cases[] = {
      {"deck.pptx", true},   {"DECK.PPTX", true},      {"a.PpTx", true}, {"..pptx", true},
      {".pptx", false},      {"deck.pptx.bak", false}, {"pptx", false},  {"deck.ppt", false},
      {"deck.pptxx", false}, {"deck.", false},         {"", false},      {"deck.\xEF\xBD\x90ptx", false},
  };
  for (const auto& [name, kept] : cases) EXPECT_EQ(has_presentation_extension(name), kept) << name;
}

}  // namespace
}  // namespace vx::history
