/*
 * Runs decode_reply_text over a table of body bytes, content type and the UTF-8 text expected
 * back.
 */
#include "sidecar/server/reply_text.hpp"

#include <gtest/gtest.h>

namespace vx::sidecar {
namespace {

using namespace std::string_literals;

TEST(ReplyText, DecodesByByteOrderMarkThenCharsetElseUtf8) {
  struct Case {
    std::string body;
    const char* content_type;
    std::string text;
  };
  // A byte-order mark outranks the charset and is dropped: EF BB BF beats iso-8859-1 in the second
  // row. The `s` suffix keeps embedded zero bytes, and the last row's lone surrogate D800 becomes
  // U+FFFD.
  const Case cases[] = {
      {"caf\xC3\xA9", "text/plain", "caf\xC3\xA9"},
      {"\xEF\xBB\xBFok", "text/plain; charset=iso-8859-1", "ok"},
      {"\xFF\xFEo\0k\0"s, "text/plain", "ok"},
      {"\xFE\xFF\0o\0k"s, "text/plain; charset=utf-8", "ok"},
      {"e\0r\0r\0"s, "text/plain; charset=\"UTF-16LE\"", "err"},
      {"\0e\0r"s, "text/plain;charset=utf-16be", "er"},
      {"\x3D\xD8\x00\xDE"s, "text/plain; charset=utf-16", "\xF0\x9F\x98\x80"},
      {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"bad \xFF byte", "text/plain; charset=no-such-label", "bad \xEF\xBF\xBD byte"},
      {"\xFF\xFE"
       "a\0\0\xD8"s,
       "", "a\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_reply_text(c.body, c.content_type), c.text) << c.content_type;
}

}  // namespace
}  // namespace vx::sidecar
