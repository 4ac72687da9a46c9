#include "sidecar/server/json_large_strings.hpp"

#include <gtest/gtest.h>

namespace vx::sidecar {
namespace {

// Strings of 16 bytes or more count as large here, so small texts show every path.
constexpr std::size_t kLarge = 16;

TEST(JsonLargeStrings, ParsesAsTheLibraryDoes) {
  const std::string big = "QUJDREVGR0hJSktMTU5PUA==";
  const std::string cases[] = {
      R"({"status":"ok","pages":[{"width":1920,"lines":[{"content":"Hi"}],"erasedBackground":"data:image/png;base64,)" +
          big + R"("}]})",
      R"([")" + big + R"(",")" + big + R"(x",null,"short"])",             // two in a row
      "\"" + big + "\"",                                                  // the whole text
      R"({")" + big + R"(":")" + big + R"(","after":")" + big + R"("})",  // a large key
      R"({"a":"0123456789\"0123456789","b":")" + big + R"("})",           // an escaped quote in between
      R"({"a":"0123456789012345\\","b":")" + big + R"("})",               // an escaped backslash at the end
      R"({"a":"0123456789\n0123456789"})",                                // an escape: left to the library
      "{\"a\":\"Gr\xC3\xBC\xC3\x9F\x65 \xE4\xBD\xA0\xE5\xA5\xBD, 0123456789\"}",
      // Not JSON: the library's own error, at its place in the whole text.
      "{\"a\":\"0123456789\n0123456789\"}",  // a raw control character
      "{\"a\":\"0123456789\xFF"
      "0123456789\"}",  // invalid UTF-8
      R"({"a":")" + big + R"(",})",
      R"({"a":")" + big + R"(", "b":)",
      R"({"a":")" + big,
  };
  for (const std::string& text : cases) {
    try {
      nlohmann::json expected = nlohmann::json::parse(text);
      EXPECT_EQ(parse_json_with_large_strings(text, kLarge), expected) << text;
    } catch (const nlohmann::json::parse_error& expected) {
      try {
        parse_json_with_large_strings(text, kLarge);
        ADD_FAILURE() << "parsed: " << text;
      } catch (const nlohmann::json::parse_error& error) {
        EXPECT_STREQ(error.what(), expected.what());
      }
    }
  }
}

TEST(JsonLargeStrings, WritesStringLiteralsAsTheLibraryDoes) {
  const std::string cases[] = {
      "iVBORw0KGgo+/A==", "", "slide 1.png", "say \"hi\"\\", "line\nbreak\x01", "\xE4\xBD\xA0\xE5\xA5\xBD.png",
      "bad \xFF byte"};
  for (const std::string& text : cases) {
    EXPECT_EQ(json_string_literal(text),
              nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

}  // namespace
}  // namespace vx::sidecar
