/*
 * Checks Base64 encoding and decoding against known pairs, one long round trip and malformed
 * texts.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(Base64, RoundTripsEveryLengthAndRefusesWhatIsNotBase64) {
  const std::pair<std::string, std::string> known[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff\xfe", 3), "AP/+"}};
  for (const auto& [bytes, text] : known) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
  std::string all;
  // 7 is odd, so i * 7 gives every byte value; 770 bytes leave two over, so the text ends in one
  // "=".
  for (int i = 0; i < 256 * 3 + 2; ++i) all.push_back(static_cast<char>(i * 7));
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zg==Zg==", "Zm9v!", "Zm 9v", "=Zm9"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace vx
