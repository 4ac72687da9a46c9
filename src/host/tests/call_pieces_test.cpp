#include "host/call_pieces.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vx::host {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;

// Gives `bytes` 1,000 bytes at a time.
BodyReader reader_of(std::string bytes) {
  return [bytes = std::move(bytes), at = std::size_t{0}](char* into, std::size_t size) mutable -> Result<std::size_t> {
    const std::size_t n = bytes.copy(into, std::min<std::size_t>(size, 1000), at);
    at += n;
    return n;
  };
}

std::string read_all(const BodyReader& read) {
  std::string out;
  char block[333];
  for (;;) {
    auto got = read(block, sizeof block);
    EXPECT_TRUE(got) << got.error().message;
    if (!got || *got == 0) return out;
    out.append(block, *got);
  }
}

// A call sent in pieces reads as the body sent whole: the kept pieces in the order they came,
// then the last request's own body. Calls in pieces at the same time keep apart.
TEST(CallPiecesTest, ACallReadsItsKeptPiecesThenItsOwnBody) {
  const std::string head = R"({"token":"t0k","command":"echo","args":{"a":null},"parts":[["/a","text",5003]]})";
  const std::string text = std::string(2000, 'x') + std::string(3000, 'y') + "end";
  CallPieces pieces;
  ASSERT_TRUE(pieces.keep("t0k:1", "t0k", reader_of(head + "\0"s + text.substr(0, 2000))));
  ASSERT_TRUE(pieces.keep("t0k:2", "t0k", reader_of("other")));
  ASSERT_TRUE(pieces.keep("t0k:1", "t0k", reader_of(text.substr(2000, 3000))));
  auto call = read_call_message(pieces.take("1", reader_of("end")), "t0k");
  ASSERT_TRUE(call) << call.error().message;
  EXPECT_EQ(call->args["a"], text);

  EXPECT_EQ(read_all(pieces.take("2", reader_of("!"))), "other!");
  EXPECT_TRUE(pieces.empty());
  // A call with no piece kept is its own body alone.
  EXPECT_EQ(read_all(pieces.take("3", reader_of("whole"))), "whole");
}

// A piece without the token is refused, and one larger than a piece may be drops what its call
// kept; so do a call the page ends unfinished and a page that loads anew.
TEST(CallPiecesTest, RefusesStrangersAndOversizedPiecesAndForgetsOnANewPage) {
  CallPieces pieces;
  for (const char* stranger : {"1", "other:1", ":1", "t0k"}) {
    auto refused = pieces.keep(stranger, "t0k", reader_of("x"));
    ASSERT_FALSE(refused) << stranger;
    EXPECT_EQ(refused.error().message, kBridgeClosed) << stranger;
  }
  EXPECT_TRUE(pieces.empty());

  ASSERT_TRUE(pieces.keep("t0k:1", "t0k", reader_of("kept")));
  auto oversized = pieces.keep("t0k:1", "t0k", reader_of(std::string(kCallPieceSize + 1, 'z')));
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error().message, "Malformed command call: a piece is larger than 8388608 bytes");
  EXPECT_TRUE(pieces.empty());
  ASSERT_TRUE(pieces.keep("t0k:1", "t0k", reader_of(std::string(kCallPieceSize, 'z'))));

  // The page ends a call it cannot finish with a last request that is no call.
  auto ended = read_call_message(pieces.take("1", reader_of("")), "t0k", "discard");
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message.rfind("Malformed command call: ", 0), 0u) << ended.error().message;
  EXPECT_TRUE(pieces.empty());

  ASSERT_TRUE(pieces.keep("t0k:2", "t0k", reader_of("kept")));
  pieces.clear();
  EXPECT_TRUE(pieces.empty());
}

// What the calls keep is bounded all together: a piece past the bound is refused and drops its own
// call's pieces, not the others'. A call with no new piece for a while is abandoned: its pieces go
// when the next piece or call comes, and its last request, if it ever comes, finds none.
TEST(CallPiecesTest, BoundsWhatIsKeptAndDropsAbandonedCalls) {
  std::chrono::steady_clock::time_point now{};
  CallPieces pieces(2 * kCallPieceSize, [&now] { return now; });
  ASSERT_TRUE(pieces.keep("t0k:1", "t0k", reader_of("a")));
  ASSERT_TRUE(pieces.keep("t0k:2", "t0k", reader_of("b")));
  EXPECT_EQ(pieces.kept_bytes(), 2 * kCallPieceSize) << "each piece is counted as the storage it holds";
  auto full = pieces.keep("t0k:2", "t0k", reader_of("c"));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message,
            "Command call too large: the page's calls in pieces would hold more than 16777216 bytes");
  EXPECT_EQ(pieces.kept_bytes(), kCallPieceSize);
  EXPECT_EQ(read_all(pieces.take("2", reader_of("!"))), "!");

  now += kAbandonedCallAfter - 1s;
  ASSERT_TRUE(pieces.keep("t0k:3", "t0k", reader_of("c")));
  now += 1s;
  ASSERT_TRUE(pieces.keep("t0k:3", "t0k", reader_of("d"))) << "the abandoned call made room";
  EXPECT_EQ(read_all(pieces.take("1", reader_of("!"))), "!");
  EXPECT_EQ(read_all(pieces.take("3", reader_of("!"))), "cd!");
  EXPECT_TRUE(pieces.empty());
  EXPECT_EQ(pieces.kept_bytes(), 0u);

  // Taken pieces are the reader's: a call refused before it is read lets them go with it.
  ASSERT_TRUE(pieces.keep("t0k:4", "t0k", reader_of("e")));
  pieces.take("4", reader_of(""));
  EXPECT_EQ(pieces.kept_bytes(), 0u);
}

}  // namespace
}  // namespace vx::host
