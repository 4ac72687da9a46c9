/*
 * Exercises version parsing and ordering through tables of texts. Ordering rows go through the
 * helper order, which parses both sides before comparing, so a row fails when either the parser or
 * the comparison changes. The other tests look at parsed fields and at the exact wording of
 * refusals.
 */
#include "updater/version.hpp"

#include <gtest/gtest.h>

namespace vx::updater {
namespace {

std::weak_ordering order(std::string_view a, std::string_view b) {
  auto left = parse_version(a);
  auto right = parse_version(b);
  EXPECT_TRUE(left) << left.error().message;
  EXPECT_TRUE(right) << right.error().message;
  return compare_versions(*left, *right);
}

// Neighbours are chosen so that plain text comparison would fail: "1.0.0-2" comes before
// "1.0.0-11", and "1.2.0" before "1.10.0". Numeric pre-release identifiers rank below alphabetic
// ones, and a pre-release ranks below its release. The last row holds the largest unsigned 64-bit
// number.
TEST(VersionTest, OrdersBySemanticVersionPrecedence) {
  // Each version ranks strictly below the next one.
  const std::vector<std::string_view> ascending = {
      "0.9.9",
      "1.0.0-0",
      "1.0.0-2",
      "1.0.0-11",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.1",
      "1.2.0",
      "1.10.0",
      "2.0.0",
      "18446744073709551615.0.0",
  };
  // Adjacent pairs are compared in both directions, so a comparison that is right only one way
  // round is caught.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + std::string(ascending[i + 1]));
    EXPECT_EQ(order(ascending[i], ascending[i + 1]), std::weak_ordering::less);
    EXPECT_EQ(order(ascending[i + 1], ascending[i]), std::weak_ordering::greater);
  }
}

TEST(VersionTest, TreatsBuildMetadataAndALeadingVAsNoDifference) {
  const std::vector<std::pair<std::string_view, std::string_view>> equivalent = {
      {"1.0.0", "1.0.0"},
      {"1.0.0+build.5", "1.0.0"},
      {"1.0.0+001", "1.0.0+exp.sha.5114f85"},
      {"1.0.0-rc.1+a", "1.0.0-rc.1+b"},
      {"v1.2.0", "1.2.0"},
      // Numeric identifiers beyond 64 bits still compare as numbers.
      {"1.0.0-123456789012345678901234567890", "1.0.0-123456789012345678901234567890"},
  };
  for (const auto& [a, b] : equivalent) {
    SCOPED_TRACE(std::string(a) + " ~ " + std::string(b));
    EXPECT_EQ(order(a, b), std::weak_ordering::equivalent);
  }
  // As text, the side starting with 9 would rank above the side starting with 1; "less" holds only
  // when the identifiers compare by value.
  EXPECT_EQ(order("1.0.0-99999999999999999999999", "1.0.0-100000000000000000000000"), std::weak_ordering::less);
  EXPECT_FALSE(is_newer(*parse_version("1.0.0+2"), *parse_version("1.0.0")));
  // A pre-release of a later patch counts as newer than the current release, while a pre-release
  // of that same release does not.
  EXPECT_TRUE(is_newer(*parse_version("1.0.1-rc.1"), *parse_version("1.0.0")));
  EXPECT_FALSE(is_newer(*parse_version("1.0.0-rc.1"), *parse_version("1.0.0")));
}

TEST(VersionTest, ReadsEveryPart) {
  // The hyphen inside "x-y" does not split the identifier, and build metadata stays one string
  // that keeps its leading zeros.
  auto version = parse_version("v12.3.45-rc.1.x-y+build.007");
  ASSERT_TRUE(version) << version.error().message;
  EXPECT_EQ(version->major, 12u);
  EXPECT_EQ(version->minor, 3u);
  EXPECT_EQ(version->patch, 45u);
  EXPECT_EQ(version->pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(version->build, "build.007");
}

TEST(VersionTest, RefusesTextsOutsideTheGrammar) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", "expected MAJOR.MINOR.PATCH"},
      {"1.2", "expected MAJOR.MINOR.PATCH"},
      {"1.2.3.4", "expected MAJOR.MINOR.PATCH"},
      {"1..3", "expected MAJOR.MINOR.PATCH"},
      {" 1.2.3", "expected MAJOR.MINOR.PATCH"},
      {"1.2.3 ", "expected MAJOR.MINOR.PATCH"},
      {"vv1.2.3", "expected MAJOR.MINOR.PATCH"},
      {"1.-2.3", "expected MAJOR.MINOR.PATCH"},
      {"01.2.3", "leading zero in \"01\""},
      {"1.2.3-01", "leading zero in pre-release \"01\""},
      {"1.2.3-", "empty pre-release identifier"},
      {"1.2.3-a..b", "empty pre-release identifier"},
      {"1.2.3-a_b", "invalid character in pre-release \"a_b\""},
      {"1.2.3+", "empty build metadata identifier"},
      {"1.2.3+a+b", "invalid character in build metadata \"a+b\""},
      {"18446744073709551616.0.0", "\"18446744073709551616\" is too large"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(std::string(text));
    auto version = parse_version(text);
    // Stops at the first text that parses, because the next line reads the error.
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().message, "Invalid version \"" + std::string(text) + "\": " + std::string(why));
  }
}

}  // namespace
}  // namespace vx::updater
