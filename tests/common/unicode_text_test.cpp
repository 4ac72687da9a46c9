#include "common/unicode_text.hpp"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(UnicodeText, LossyTextReplacesEachMaximalInvalidSequenceOnce) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A literal is split where a hex escape would swallow the next letter; kept as written.
  // clang-format off
  const Case cases[] = {
      {"deck-\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80.pptx", "deck-\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80.pptx"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE6\x97" "x", r + "x"},              // truncated three-byte sequence
      {"\xF0\x9F\x98", r},                    // truncated at the end
      {"\xC0\xAF", r + r},                    // overlong lead byte
      {"\xED\xA0\x80", r + r + r},            // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},    // beyond U+10FFFF
      {"\x80\x80", r + r},                    // stray continuation bytes
      {"ASCII-run-of-16" "\xFF", "ASCII-run-of-16" + r},          // after whole words of ASCII
      {"seven b\xC3\xA9 and more", "seven b\xC3\xA9 and more"},  // a sequence across a word's end
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(to_utf8_lossy(c.bytes), c.text) << c.text;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text) << c.text;
  }
}

TEST(UnicodeText, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  /tmp/a b  ", "/tmp/a b"},
      {"\t\n\r\v\f", ""},
      {"\xE3\x80\x80\xC2\xA0/x\xE2\x80\x83\xE2\x80\xA8", "/x"},  // ideographic, no-break, em space, line separator
      {"\xE2\x80\x8B/x", "\xE2\x80\x8B/x"},                      // zero-width space is not white space
      {"/\xE6\x97\xA5", "/\xE6\x97\xA5"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace vx
