/*
 * Checks the small decisions behind a download: where the partial file lives, whether it can be
 * resumed, which redirects are acceptable, what the size headers say and which percentage to show.
 * Most of these turn strings or numbers into a result without network or disk, so the tests are
 * largely tables of input and expected output, and a failing row prints its input. The last test
 * also goes through a process-wide environment variable, which it clears again before its final
 * check.
 */
#include "sidecar/download/download_rules.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "sidecar/download/download_hosts.hpp"
#include "sidecar/support/http_status.hpp"

namespace vx::sidecar {
namespace {

TEST(DownloadRules, PartialPathReplacesTheLastExtension) {
  // Just the last suffix is replaced: ".tar.gz" loses ".gz" and keeps ".tar". A name without a
  // suffix gains one.
  EXPECT_EQ(partial_path("/d/python-3.12-runtime.tar.gz"), "/d/python-3.12-runtime.tar.download");
  EXPECT_EQ(partial_path("/d/ch_PP-OCRv5_det_mobile.onnx"), "/d/ch_PP-OCRv5_det_mobile.download");
  EXPECT_EQ(partial_path("/d/big-lama.pt"), "/d/big-lama.download");
  EXPECT_EQ(partial_path("/d/model"), "/d/model.download");
}

TEST(DownloadRules, ResumeValidatorPrefersAStrongETag) {
  using Opt = std::optional<std::string>;
  const char* date = "Wed, 14 Oct 2026 07:28:00 GMT";
  // Rows hold the ETag, the Last-Modified value and the expected validator. Surrounding spaces are
  // trimmed, blank values count as absent, and an ETag with non-ASCII bytes is dropped because the
  // validator has to go back out in a request header.
  const std::tuple<Opt, Opt, Opt> cases[] = {
      {"\"v1\"", date, "\"v1\""},
      {"W/\"v1\"", date, date},  // a weak ETag cannot validate a range
      {"W/\"v1\"", std::nullopt, std::nullopt},
      {std::nullopt, date, date},
      {" \"v1\" ", std::nullopt, "\"v1\""},
      {"", "  ", std::nullopt},
      {"\"caf\xc3\xa9\"", std::nullopt, std::nullopt},  // not a header value
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& [etag, last_modified, expected] : cases) {
    EXPECT_EQ(resume_validator(etag, last_modified), expected)
        << etag.value_or("-") << " " << last_modified.value_or("-");
  }
  // Appended to the whole partial name instead of replacing its suffix, so the two files sit side
  // by side under different names.
  EXPECT_EQ(validator_path("/d/big-lama.download"), "/d/big-lama.download.validator");
}

TEST(DownloadRules, OnlyHttpsLocationsKeepADownloadOnHttps) {
  // A colon ends a scheme only if no slash or question mark comes before it, so "x:y" in a query
  // still leaves a relative location, which inherits HTTPS. The whole scheme is compared, ignoring
  // case; a mere prefix test would let "httpss" through.
  const std::pair<const char*, bool> cases[] = {
      {"https://objects.example.org/a.tar.gz", true},
      {"HTTPS://objects.example.org/a", true},
      {"/releases/a.tar.gz", true},
      {"//mirror.example.org/a", true},
      {"a.tar.gz?sig=x:y", true},
      {"/path:with-colon", true},
      {"http://objects.example.org/a.tar.gz", false},
      {" HTTP://objects.example.org/a", false},
      {"ftp://objects.example.org/a", false},
      {"httpss://objects.example.org/a", false},
      {"file:/etc/passwd", false},
  };
  for (const auto& [location, keeps] : cases) EXPECT_EQ(location_keeps_https(location), keeps) << location;
}

TEST(DownloadRules, ContentRangeTotal) {
  // The total is the trimmed text after the slash, or the whole value if there is no slash. The
  // last two rows straddle the 64-bit limit: 2^64 - 1 still parses, while one more gives no total
  // instead of wrapping to 0.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"bytes 0-99/4819576", 4819576},
      {"bytes 0-99/ 4819576 ", 4819576},
      {"4819576", 4819576},
      {"bytes 0-99/+42", 42},
      {"bytes 0-99/*", std::nullopt},
      {"bytes */", std::nullopt},
      {"bytes 0-99/+", std::nullopt},
      {"bytes 0-99/-1", std::nullopt},
      {"bytes 0-99/12a", std::nullopt},
      {"bytes 0-99/18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"bytes 0-99/18446744073709551616", std::nullopt},
  };
  for (const auto& [value, total] : cases) EXPECT_EQ(parse_content_range_total(value), total) << value;
}

TEST(DownloadRules, ContentRangeStart) {
  EXPECT_EQ(parse_content_range_start("bytes 1000-4819575/4819576"), 1000u);
  EXPECT_EQ(parse_content_range_start("Bytes 0-9/10"), 0u);
  EXPECT_EQ(parse_content_range_start("bytes */4819576"), std::nullopt);
  // The equals sign is the form of a Range request, not of a Content-Range reply, so 1000 is not
  // taken as a start.
  EXPECT_EQ(parse_content_range_start("bytes=1000-"), std::nullopt);
  EXPECT_EQ(parse_content_range_start(""), std::nullopt);
}

TEST(DownloadRules, ContentLengthAndUsableValues) {
  EXPECT_EQ(parse_content_length("+12"), 12u);
  // Stricter than the Content-Range total, which accepts spaces around the number.
  EXPECT_EQ(parse_content_length(" 12"), std::nullopt);
  EXPECT_EQ(parse_content_length("99999999999999999999"), std::nullopt);
  EXPECT_TRUE(header_value_usable("bytes 0-9/10\t"));
  EXPECT_FALSE(header_value_usable("10\x7f"));
  EXPECT_FALSE(header_value_usable("\xc3\xa9"));
}

TEST(DownloadRules, PercentArithmetic) {
  struct Case {
    std::uint8_t start, end;
    std::uint64_t downloaded, total;
    int percent;
  };
  // The result is start + round((end - start) x share). In the first two rows half of the total is
  // 2,409,788: 7 x 344,256 = 2,409,792 passes it and adds 1, 7 x 344,255 = 2,409,785 does not.
  const Case cases[] = {
      {55, 62, 344'256, 4'819'576, 56},  // 7 x share just above one half
      {55, 62, 344'255, 4'819'576, 55},  // just below
      {55, 62, 0, 4'819'576, 55},
      {55, 62, 4'819'576, 4'819'576, 62},
      {55, 62, 9'000'000, 4'819'576, 62},  // more than the total: share capped at 1
      {5, 15, 1, 0, 15},                   // no total: divided by 1
      {0, 7, 1, 2, 4},                     // 3.5 rounds away from zero
      {20, 10, 1'000, 1'000, 20},          // end below start: no span
      {0, 255, 1, 1, 255},
  };
  for (const auto& c : cases) {
    // The bounds are cast to int because a stream prints std::uint8_t as a character.
    EXPECT_EQ(download_percent(c.start, c.end, c.downloaded, c.total), c.percent)
        << int(c.start) << ".." << int(c.end) << " " << c.downloaded << "/" << c.total;
  }
}

TEST(HttpStatus, CodeAndStandardPhrase) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(416), "416 Range Not Satisfiable");
  EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

TEST(DownloadHosts, UrlsJoinHostAndFixedPath) {
  DownloadHosts hosts;
  // The trailing slash must not be doubled when the path is joined on.
  hosts.runtime_releases = "http://127.0.0.1:8080/";
  EXPECT_EQ(runtime_archive_url(hosts),
            "http://127.0.0.1:8080/astral-sh/python-build-standalone/releases/download/20260414/"
            "cpython-3.12.13%2B20260414-x86_64-unknown-linux-gnu-install_only_stripped.tar.gz");
  ::setenv("VELLUMORIX_MODEL_HUB_HOST", "http://127.0.0.1:9", 1);
  EXPECT_EQ(download_hosts_from_environment().model_hub, "http://127.0.0.1:9");
  ::unsetenv("VELLUMORIX_MODEL_HUB_HOST");
  // The variable is looked up on every call, so the default returns as soon as it is unset.
  EXPECT_EQ(download_hosts_from_environment().model_hub, DownloadHosts{}.model_hub);
}

}  // namespace
}  // namespace vx::sidecar
