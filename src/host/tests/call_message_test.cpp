/*
 * Checks both directions of the page's call format: a JSON head, then a NUL and raw bytes for
 * values that are not carried in the JSON. Calls are built as text by `head` and read either whole
 * through `parse_call_message` or piecewise through `read_call_message`, with `reader_of` standing
 * in for the request body. Answers go the other way through `write_answer`, whose frame is split
 * at its first NUL and compared piece by piece. The cases share no state, so they can run in any
 * order.
 */
#include "host/call_message.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::host {
namespace {

using namespace std::string_literals;

// `rest` is one or more members without outer braces, as the closing brace is added here. A NUL
// and part bytes are appended after the call.
std::string head(const std::string& rest) { return R"({"token":"t0k","command":"echo",)" + rest + "}"; }

TEST(CallMessageTest, ReadsCallsWithTheirParts) {
  auto plain = parse_call_message(head(R"("args":{"a":[1,"x"]})"), "t0k");
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->command, "echo");
  EXPECT_EQ(plain->args, (nlohmann::json{{"a", {1, "x"}}}));
  EXPECT_EQ(parse_call_message(R"({"token":"t0k","command":"echo"})", "t0k")->args, nlohmann::json::object());

  // Base64 parts arrive decoded and are written back exactly, whatever their length's remainder;
  // bytes arrive as a binary value; pointers reach nested places and escaped keys.
  auto framed = parse_call_message(
      head(R"("args":{"file":null,"deep":[0,{"a/b~":null}],"three":null,"raw":null},"parts":[["/file","base64",4],)"
           R"(["/deep/1/a~1b~0","text",3],["/three","base64",3],["/raw","bytes",3]])") +
          "\0"s + "\xfb\xff\x00\x01"s + "\xc3\xa9!" + "abc" + "\x00\xff\n"s,
      "t0k");
  ASSERT_TRUE(framed) << framed.error().message;
  // Four bytes leave a remainder of one after the first group of three, hence the two padding
  // signs; the three bytes of "abc" need none.
  EXPECT_EQ(framed->args["file"], "+/8AAQ==");
  // In a JSON pointer "~1" stands for "/" and "~0" for "~", so "/deep/1/a~1b~0" reaches the key
  // "a/b~". The listed length counts bytes: two for the accented letter and one for "!".
  EXPECT_EQ(framed->args["deep"][1]["a/b~"], "\u00e9!");
  EXPECT_EQ(framed->args["three"], "YWJj");
  EXPECT_EQ(framed->args["raw"], nlohmann::json::binary({0x00, 0xff, 0x0a}));

  // The empty pointer names the arguments as a whole, so the part replaces the null itself.
  auto whole = parse_call_message(head(R"("args":null,"parts":[["","text",2]])") + "\0ok"s, "t0k");
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->args, "ok");
}

// Gives `bytes` at most `piece` bytes at a time.
BodyReader reader_of(const std::string& bytes, std::size_t piece) {
  // The position lives in the closure, which also owns its copy of the bytes. Once `at` equals the
  // size, `copy` gives 0, which marks the end of the body.
  return [bytes, piece, at = std::size_t{0}](char* into, std::size_t size) mutable -> Result<std::size_t> {
    const std::size_t n = bytes.copy(into, std::min(size, piece), at);
    at += n;
    return n;
  };
}

// A request body arrives in pieces of any size, its text may come apart from it, and a read may
// fail on the way.
TEST(CallMessageTest, ReadsACallThatArrivesInPieces) {
  const std::string text = head(R"("args":{"raw":null,"text":null},"parts":[["/raw","bytes",70000],)"
                                R"(["/text","text",3]])"),
                    parts = std::string(70000, '\x01') + "abc";
  // 65536 is less than the 70000-byte part, so that part must span reads; the last size lets the
  // body arrive in one read if the buffer is big enough.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, text.size() + parts.size() + 1}) {
    for (bool apart : {false, true}) {
      // When the text comes apart, the body holds the part bytes alone, with no NUL before them.
      auto call = apart ? read_call_message(reader_of(parts, piece), "t0k", text)
                        : read_call_message(reader_of(text + "\0"s + parts, piece), "t0k");
      ASSERT_TRUE(call) << call.error().message;
      EXPECT_EQ(call->args["raw"], nlohmann::json::binary(std::vector<std::uint8_t>(70000, 1))) << piece;
      EXPECT_EQ(call->args["text"], "abc") << piece;
    }
  }
  const std::string message = text + "\0"s + parts;

  std::size_t reads = 0;
  auto cut = read_call_message(
      [&](char* into, std::size_t size) -> Result<std::size_t> {
        // The head takes 116 bytes, so with reads of 100 the second crosses the NUL and the third
        // fails inside the first part.
        if (++reads > 2) return fail(ErrorKind::Io, "Failed to read the command call: the page went away");
        return message.copy(into, std::min<std::size_t>(size, 100), (reads - 1) * 100);
      },
      "t0k");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "Failed to read the command call: the page went away");
}

TEST(CallMessageTest, RefusesCallsWithoutTheTokenAndMalformedOnes) {
  for (const std::string& stranger : {R"({"command":"echo","args":{}})"s, R"({"token":"other","command":"echo"})"s,
                                      R"({"token":5,"command":"echo"})"s, R"(["t0k"])"s}) {
    auto result = parse_call_message(stranger, "t0k");
    ASSERT_FALSE(result) << stranger;
    EXPECT_EQ(result.error().message, kBridgeClosed) << stranger;
  }
  // Those that parse carry the right token, so they are refused for their shape.
  const std::string malformed[] = {
      "not json",
      R"({"token":"t0k"})",
      head(R"("args":{"a":null},"parts":[["/a","text",5]])") + "\0abc"s,       // shorter than listed
      head(R"("args":{"a":null},"parts":[["/a","text",1]])") + "\0abc"s,       // bytes left over
      head(R"("args":{"a":1},"parts":[["/a","text",3]])") + "\0abc"s,          // place taken
      head(R"("args":{"a":null},"parts":[["/b","text",3]])") + "\0abc"s,       // no such place
      head(R"("args":{"a":null},"parts":[["/a","text",2]])") + "\0\xc3\x28"s,  // not UTF-8
      head(R"("args":{"a":null},"parts":[["/a","binary",3]])") + "\0abc"s,     // unknown kind
      head(R"("args":{"a":null}")") + "\0abc"s,                                // unlisted bytes
  };
  for (const std::string& message : malformed) {
    auto result = parse_call_message(message, "t0k");
    ASSERT_FALSE(result) << message;
    EXPECT_TRUE(result.error().message.starts_with("Malformed command call: ")) << result.error().message;
  }
}

TEST(CallMessageTest, FramesAnswersThatHoldLargeText) {
  const nlohmann::ordered_json small = {{"z", 1}, {"a", "caf\u00e9"}};
  EXPECT_EQ(write_answer(small), small.dump()) << "small answers stay plain JSON, in their order";

  // `big` has exactly `kLargeText` bytes and still becomes a part, so the limit is inclusive.
  // `with_nul` is longer but stays in the JSON, since a NUL separates the parts.
  const std::string big(kLargeText, 'b'), with_nul = std::string(kLargeText, 'n') + '\0';
  const nlohmann::ordered_json large = {{"z", big}, {"list", {1, big + "!"}}, {"a/~", "x"}, {"nul", with_nul}};
  const std::string answer = write_answer(large);
  // JSON text escapes a NUL inside a string, so the first raw one ends the frame.
  const std::size_t end = answer.find('\0');
  ASSERT_NE(end, std::string::npos);
  nlohmann::ordered_json frame = nlohmann::ordered_json::parse(answer.substr(0, end));
  EXPECT_EQ(frame["value"],
            (nlohmann::ordered_json{{"z", nullptr}, {"list", {1, nullptr}}, {"a/~", "x"}, {"nul", with_nul}}));
  EXPECT_EQ(frame["parts"], (nlohmann::ordered_json{"/z", "/list/1"}));
  // Answers list no lengths: each part simply follows a NUL, in the order of the pointers.
  EXPECT_EQ(answer.substr(end), "\0"s + big + "\0"s + big + "!");

  EXPECT_EQ(write_answer(big), R"({"value":null,"parts":[""]})" + "\0"s + big);
  // Invalid UTF-8 must throw for a large text too, as `dump` does for a small one.
  EXPECT_THROW(write_answer(std::string(kLargeText, 'x') + "\xff"), nlohmann::json::type_error);
}

TEST(CallMessageTest, TokensAreFreshAndUnguessable) {
  const std::string token = new_call_token();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A fixed token would pass the checks of length and alphabet; only a second call shows it up.
  EXPECT_NE(token, new_call_token());
}

}  // namespace
}  // namespace vx::host
