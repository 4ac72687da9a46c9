/*
 * Drives download_file against a loopback HTTP server and checks the files left on disk, the
 * requests the server saw and the progress events sent to a fake app handle. Three paths recur:
 * the target, the partial file that collects the bytes, and the validator record beside it, whose
 * value goes out as If-Range on a resume. Tests of resuming cut a transfer or write the partial
 * file and record by hand, then download again. The fixture's download() installs a new app
 * handle, so records() covers the latest call, while the server's request list grows until it is
 * cleared.
 */
#include "sidecar/download/download_file.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "log_capture.hpp"
#include "loopback_http_server.hpp"
#include "sidecar/download/download_rules.hpp"
#include "sidecar/support/sha256_stream.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_files.hpp"
#include "support/tls_kit.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::FakeAppHandle;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackHttpServer;
using testing::ServeOptions;
using testing::TempDir;

// This text appears in the progress events and in the error texts, so expected errors are built
// from it.
constexpr const char* kMessage = "Downloading PP-OCRv5 ONNX detection model...";

std::shared_ptr<const std::string> pattern_bytes(std::size_t size) {
  auto bytes = std::make_shared<std::string>(size, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
  // is (33536 + 1) & 0xFF = 1. Bytes written at a wrong offset therefore show up in a comparison.
  for (std::size_t i = 0; i < size; ++i) (*bytes)[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

std::string sha256_of(std::string_view bytes) {
  Sha256Stream digest;
  digest.update(bytes);
  return digest.hex_digest();
}

// The numbers of one progress event, with a JSON null read as an absent count. The defaulted
// equality lets tests compare whole events.
struct Record {
  int percent;
  std::optional<std::uint64_t> downloaded, total;
  bool operator==(const Record&) const = default;
};

class DownloadTest : public ::testing::Test {
 protected:
  // An `expected` of 0 means that no size is known. The default percents give a span of 7, which
  // the event count of the fresh download is measured against.
  Result<void> download(const std::string& path, std::uint64_t expected, std::uint8_t start = 55, std::uint8_t end = 62,
                        std::optional<std::string> sha = std::nullopt) {
    app_ = std::make_shared<FakeAppHandle>();
    return download_file(
        app_, DownloadSpec{"models", kMessage, server_.url(path), target_, expected, start, end, std::move(sha)});
  }

  // Collects the numbers and checks on the way the fields that are the same in each event, so a
  // test that calls this also pins the event's name, state, phase and message.
  std::vector<Record> records() const {
    std::vector<Record> out;
    for (const auto& [name, payload] : app_->events()) {
      EXPECT_EQ(name, "setup-progress");
      EXPECT_EQ(payload["state"], "downloading");
      EXPECT_EQ(payload["phase"], "models");
      EXPECT_EQ(payload["message"], kMessage);
      auto count = [](const nlohmann::json& v) {
        return v.is_null() ? std::nullopt : std::optional<std::uint64_t>(v.get<std::uint64_t>());
      };
      out.push_back({payload["percent"].get<int>(), count(payload["bytes_downloaded"]), count(payload["bytes_total"])});
    }
    return out;
  }

  // One entry per request since the last clear, in the order of arrival; an absent value means
  // that the whole file was asked for.
  std::vector<std::optional<std::string>> ranges_sent() const {
    std::vector<std::optional<std::string>> ranges;
    for (const auto& request : server_.requests()) ranges.push_back(request.header("range"));
    return ranges;
  }

  TempDir temp_;
  fs::path target_ = temp_ / "models" / "ch_PP-OCRv5_det_mobile.onnx";
  // The .download extension takes the place of .onnx and is not appended to it.
  fs::path partial_ = temp_ / "models" / "ch_PP-OCRv5_det_mobile.download";
  LoopbackHttpServer server_;
  std::shared_ptr<FakeAppHandle> app_;
  testing::LogCapture logs_;
};

TEST_F(DownloadTest, FreshDownloadReportsStartPercentsAndEnd) {
  auto body = pattern_bytes(2'000'000);
  server_.serve_bytes("/m", body);
  ASSERT_TRUE(download("/m", body->size()).ok());
  EXPECT_EQ(testing::read_file(target_), *body);
  EXPECT_FALSE(fs::exists(partial_));
  EXPECT_EQ(ranges_sent(), std::vector<std::optional<std::string>>{std::nullopt});

  auto sent = records();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_LE(sent.size(), 7u + 2u);  // span + 2 at most
  EXPECT_EQ(sent.front(), (Record{55, 0, 2'000'000}));
  EXPECT_EQ(sent.back(), (Record{62, 2'000'000, 2'000'000}));
  // The percent must rise with each event in between. The last event is left out, because it may
  // repeat a percent that the body's bytes have already reached.
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    EXPECT_GT(sent[i].percent, sent[i - 1].percent);
    EXPECT_EQ(sent[i].total, 2'000'000u);
  }
}

TEST_F(DownloadTest, CompleteTargetIsNotFetchedAgain) {
  testing::write_file(target_, "12345");
  // 5 is the exact size, 0 an unknown one. With 0 the existing file is accepted as it is, and its
  // own 5 bytes are reported as both counts.
  for (std::uint64_t expected : {5u, 0u}) {
    ASSERT_TRUE(download("/never", expected).ok());
    EXPECT_EQ(records(), (std::vector<Record>{{62, 5, 5}}));
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadTest, ResumeAfterADroppedConnectionEndsWithTheExactFile) {
  auto body = pattern_bytes(1'000'000);
  // The ETag matters as much as the cut: without a validator the second call would start from
  // zero.
  server_.serve_bytes("/m", body, ServeOptions{.drop_after = 300'000, .etag = "\"v1\""});
  auto first = download("/m", body->size());
  ASSERT_FALSE(first.ok());
  EXPECT_TRUE(first.error().message.starts_with(std::string("Failed while downloading ") + kMessage + ": "))
      << first.error().message;
  EXPECT_EQ(fs::file_size(partial_), 300'000u);
  EXPECT_FALSE(fs::exists(target_));

  server_.serve_bytes("/m", body, ServeOptions{.etag = "\"v1\""});
  ASSERT_TRUE(download("/m", body->size()).ok());
  EXPECT_EQ(testing::read_file(target_), *body);
  EXPECT_FALSE(fs::exists(partial_));
  // Bytes 0 to 299,999 are held, so the next one needed is number 300,000.
  EXPECT_EQ(ranges_sent().back(), "bytes=300000-");
  // A resumed call counts the bytes it already holds from its first event on, though the percent
  // begins at the start value.
  EXPECT_EQ(records().front(), (Record{55, 300'000, 1'000'000}));
}

TEST_F(DownloadTest, DropRightAfterTheHeadersIsABodyFailure) {
  // The server sends its headers and no body. The failure must be worded as one while downloading,
  // not as a failed connection, and an empty partial file remains.
  server_.serve_bytes("/m", pattern_bytes(1'000), ServeOptions{.drop_after = 0});
  auto result = download("/m", 1'000);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message.starts_with(std::string("Failed while downloading ") + kMessage + ": "))
      << result.error().message;
  EXPECT_EQ(fs::file_size(partial_), 0u);
}

TEST_F(DownloadTest, WrongSizedTargetIsReplacedAndShorterPartialResumed) {
  auto body = pattern_bytes(10'000);
  // These 19 bytes against the expected 10,000 mark the target as incomplete by size alone; it
  // stays in place until the resumed download replaces it.
  testing::write_file(target_, "stale and too short");
  testing::write_file(partial_, body->substr(0, 1'000));
  // Without this record the partial file would not be resumed. It holds the header's value, quotes
  // included, and a line feed.
  testing::write_file(validator_path(partial_), "\"v1\"\n");
  server_.serve_bytes("/m", body, ServeOptions{.etag = "\"v1\""});
  ASSERT_TRUE(download("/m", body->size()).ok());
  EXPECT_EQ(testing::read_file(target_), *body);
  EXPECT_EQ(ranges_sent(), std::vector<std::optional<std::string>>{"bytes=1000-"});
}

TEST_F(DownloadTest, ServerIgnoringTheRangeOverwritesThePartialFile) {
  auto body = pattern_bytes(10'000);
  testing::write_file(partial_, "garbage that must not survive");
  testing::write_file(validator_path(partial_), "\"v1\"\n");
  // The server answers the range request with the whole file, so writing has to begin at byte 0
  // again and not after the 29 bytes held.
  server_.serve_bytes("/m", body, ServeOptions{.honor_range = false, .etag = "\"v1\""});
  ASSERT_TRUE(download("/m", body->size()).ok());
  EXPECT_EQ(testing::read_file(target_), *body);
  EXPECT_EQ(ranges_sent().front(), "bytes=29-");
}

TEST_F(DownloadTest, PartialFileAsLongAsExpectedStartsFromZero) {
  auto body = pattern_bytes(10'000);
  // These 12,000 bytes exceed the expected 10,000, and no validator is recorded, so the request
  // goes out without a range.
  testing::write_file(partial_, std::string(12'000, 'x'));
  server_.serve_bytes("/m", body);
  ASSERT_TRUE(download("/m", body->size()).ok());
  EXPECT_EQ(testing::read_file(target_), *body);
  EXPECT_EQ(ranges_sent(), std::vector<std::optional<std::string>>{std::nullopt});
}

TEST_F(DownloadTest, ResumedAnswerStartingElsewhereRestartsFromZero) {
  auto body = pattern_bytes(10'000);
  testing::write_file(partial_, body->substr(0, 4'000));
  testing::write_file(validator_path(partial_), "\"v1\"\n");
  // A broken server: claims a partial answer but sends the file from its first byte.
  server_.handle("/m", [body](const HttpRequest& request) {
    HttpResponse response =
        LoopbackHttpServer::bytes_response(request, body, ServeOptions{.honor_range = false, .etag = "\"v1\""});
    // The client asked for byte 4000 onwards, but Content-Range names byte 0, so the answer cannot
    // be appended. The second request has no Range header, skips this branch and gets the plain
    // answer.
    if (request.header("range")) {
      response.status = 206;
      response.reason = "Partial Content";
      response.headers.emplace_back("Content-Range", "bytes 0-9999/10000");
    }
    return response;
  });
  ASSERT_TRUE(download("/m", body->size()).ok());
  EXPECT_EQ(testing::read_file(target_), *body);
  EXPECT_EQ(ranges_sent(), (std::vector<std::optional<std::string>>{"bytes=4000-", std::nullopt}));
}

TEST_F(DownloadTest, HttpErrorsKeepThePartialFile) {
  testing::write_file(partial_, "abc");
  testing::write_file(validator_path(partial_), "\"v1\"\n");
  server_.serve_status("/404", 404, "Not Found");
  server_.serve_status("/500", 500, "Internal Server Error");
  auto missing = download("/404", 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, std::string(kMessage) + " download failed: HTTP 404 Not Found");
  auto broken = download("/500", 10);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message, std::string(kMessage) + " download failed: HTTP 500 Internal Server Error");
  // Neither error says anything about the bytes already held, so they stay for a later resume.
  EXPECT_EQ(testing::read_file(partial_), "abc");
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(DownloadTest, UnsatisfiableRangeDropsThePartialFileAndStartsAgainOnce) {
  // A server that answers 416 to everything: the fresh start gets it too, and is not retried.
  testing::write_file(partial_, std::string(500, 'x'));
  testing::write_file(validator_path(partial_), "\"v1\"\n");
  server_.serve_status("/m", 416, "Range Not Satisfiable");
  auto result = download("/m", 1'000);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, std::string(kMessage) + " download failed: HTTP 416 Range Not Satisfiable");
  EXPECT_EQ(ranges_sent(), (std::vector<std::optional<std::string>>{"bytes=500-", std::nullopt}));
  EXPECT_FALSE(fs::exists(partial_));
  // The record goes together with the bytes it describes; left behind, it would vouch for a later
  // partial file of another origin.
  EXPECT_FALSE(fs::exists(validator_path(partial_)));
}

// A transfer cut off after 600 of 1,000 bytes, then a second attempt against the server's file as
// it is by then. The old and new files have the same size, so only the validator (sent as If-Range)
// keeps their bytes apart; without one the partial file is not resumed at all.
TEST_F(DownloadTest, AResumeJoinsOnlyBytesOfTheSameFile) {
  // One letter per file makes a mix visible: 600 of A followed by 400 of B would have the right
  // size of 1,000 and yet match neither file.
  const auto old_file = std::make_shared<const std::string>(1'000, 'A');
  const auto new_file = std::make_shared<const std::string>(1'000, 'B');
  const auto shrunk = std::make_shared<const std::string>(400, 'B');
  const std::string etag_v1 = "\"v1\"", etag_v2 = "\"v2\"";
  const std::string monday = "Mon, 14 Dec 2026 10:00:00 GMT", tuesday = "Tue, 15 Dec 2026 10:00:00 GMT";
  using Strings = std::vector<std::optional<std::string>>;
  // A case runs the cut transfer, then `between`, then `then_serve`, and downloads again. `ranges`
  // and `if_ranges` hold one entry per request over both downloads.
  struct Case {
    const char* name;
    ServeOptions first;  // of the old file, cut after 600 bytes
    std::function<void()> then_serve;
    std::function<void()> between;  // after the cut transfer
    Strings ranges;                 // of every request
    Strings if_ranges;
    std::string error;      // empty: success
    std::string ends_with;  // the target's content, or the partial file's after a failure
  };
  // The first entry of each list belongs to the cut transfer, which has nothing to resume. A range
  // with a validator after it is an attempt to resume; two absent values are a fresh start. Where
  // the file has changed and the server heeds If-Range, it answers the attempt with the whole new
  // file, which replaces the 600 old bytes.
  const Case cases[] = {
      {"unchanged, strong ETag",
       {.etag = etag_v1},
       [&] { server_.serve_bytes("/m", old_file, {.etag = etag_v1}); },
       {},
       {std::nullopt, "bytes=600-"},
       {std::nullopt, etag_v1},
       "",
       *old_file},
      {"unchanged, Last-Modified only",
       {.last_modified = monday},
       [&] { server_.serve_bytes("/m", old_file, {.last_modified = monday}); },
       {},
       {std::nullopt, "bytes=600-"},
       {std::nullopt, monday},
       "",
       *old_file},
      {"changed, new ETag",
       {.etag = etag_v1},
       [&] { server_.serve_bytes("/m", new_file, {.etag = etag_v2}); },
       {},
       {std::nullopt, "bytes=600-"},
       {std::nullopt, etag_v1},
       "",
       *new_file},
      {"changed, new Last-Modified",
       {.last_modified = monday},
       [&] { server_.serve_bytes("/m", new_file, {.last_modified = tuesday}); },
       {},
       {std::nullopt, "bytes=600-"},
       {std::nullopt, monday},
       "",
       *new_file},
      {"changed, no validators",
       {},
       [&] { server_.serve_bytes("/m", new_file); },
       {},
       {std::nullopt, std::nullopt},
       {std::nullopt, std::nullopt},
       "",
       *new_file},
      {"changed, weak ETag counts as none",
       {.etag = "W/\"v1\""},
       [&] { server_.serve_bytes("/m", new_file, {.etag = "W/\"v2\""}); },
       {},
       {std::nullopt, std::nullopt},
       {std::nullopt, std::nullopt},
       "",
       *new_file},
      {"changed, the server ignores If-Range but names its new ETag",
       {.etag = etag_v1},
       [&] {
         // With If-Range removed, the server serves the range from the new file as though nothing
         // had changed. Only the new ETag in the answer gives the change away, so the client has
         // to compare it with the recorded one, and a third request fetches the file from zero.
         server_.handle("/m", [&](const HttpRequest& request) {
           HttpRequest ignored = request;
           ignored.headers.erase("if-range");
           return LoopbackHttpServer::bytes_response(ignored, new_file, {.etag = etag_v2});
         });
       },
       {},
       {std::nullopt, "bytes=600-", std::nullopt},
       {std::nullopt, etag_v1, std::nullopt},
       "",
       *new_file},
      {"validator record garbled",
       {.etag = etag_v1},
       [&] { server_.serve_bytes("/m", new_file, {.etag = etag_v2}); },
       [&] { testing::write_file(validator_path(partial_), "\"v1\x01\""); },
       {std::nullopt, std::nullopt},
       {std::nullopt, std::nullopt},
       "",
       *new_file},
      {"shrunk, no validators",
       {},
       [&] { server_.serve_bytes("/m", shrunk); },
       {},
       {std::nullopt, std::nullopt},
       {std::nullopt, std::nullopt},
       std::string(kMessage) + " has unexpected size: got 400, expected 1000",
       *shrunk},
      {"shrunk, new ETag",
       {.etag = etag_v1},
       [&] { server_.serve_bytes("/m", shrunk, {.etag = etag_v2}); },
       {},
       {std::nullopt, "bytes=600-"},
       {std::nullopt, etag_v1},
       std::string(kMessage) + " has unexpected size: got 400, expected 1000",
       *shrunk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture. A complete target left by the case before would end the next
    // download without a request, and old requests would add to the lists.
    fs::remove(target_);
    fs::remove(partial_);
    fs::remove(validator_path(partial_));
    server_.clear_requests();
    // Copied because the cases are const; the cut after 600 bytes is the same for each of them.
    ServeOptions first = c.first;
    first.drop_after = 600;
    server_.serve_bytes("/m", old_file, first);
    ASSERT_FALSE(download("/m", 1'000).ok());
    ASSERT_EQ(fs::file_size(partial_), 600u);
    if (c.between) c.between();

    c.then_serve();
    auto result = download("/m", 1'000);
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing both contents in full.
      EXPECT_TRUE(testing::read_file(target_) == c.ends_with);
      EXPECT_FALSE(fs::exists(partial_));
      EXPECT_FALSE(fs::exists(validator_path(partial_)));
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, c.error);
      // After a refused size the bytes received stay in the partial file: here 400 of B, with none
      // of the 600 old A left behind them.
      EXPECT_TRUE(testing::read_file(partial_) == c.ends_with);
    }
    EXPECT_EQ(ranges_sent(), c.ranges);
    Strings if_ranges;
    for (const auto& request : server_.requests()) if_ranges.push_back(request.header("if-range"));
    EXPECT_EQ(if_ranges, c.if_ranges);
  }
}

TEST_F(DownloadTest, ValidatorIsKeptBesideThePartialFileOnly) {
  auto body = pattern_bytes(10'000);
  server_.serve_bytes("/m", body, {.drop_after = 4'000, .etag = "\"abc\""});
  ASSERT_FALSE(download("/m", body->size()).ok());
  EXPECT_EQ(testing::read_file(validator_path(partial_)), "\"abc\"\n");

  // A fresh start from a server without validators leaves no stale record behind.
  fs::resize_file(partial_, 20'000);
  // At 20,000 bytes the partial file is longer than the 10,000 expected, so this call starts from
  // zero. Its answer names no ETag, and the "abc" record of the earlier transfer must go.
  server_.serve_bytes("/m", body, {.drop_after = 4'000});
  ASSERT_FALSE(download("/m", body->size()).ok());
  EXPECT_FALSE(fs::exists(validator_path(partial_)));
}

TEST_F(DownloadTest, RedirectsAreFollowed) {
  auto body = pattern_bytes(5'000);
  server_.serve_bytes("/final", body);
  // This redirect names a path and the next one a full URL, so both forms are covered, in a chain
  // of two hops.
  server_.redirect("/hop", "/final");
  server_.redirect("/start", server_.url("/hop"));
  ASSERT_TRUE(download("/start", body->size()).ok());
  EXPECT_EQ(testing::read_file(target_), *body);
}

TEST_F(DownloadTest, HttpsDownloadRefusesARedirectToPlainHttp) {
  testing::tls::TestAuthority authority;
  testing::tls::HttpsOrigin origin(authority);
  auto body = pattern_bytes(5'000);
  server_.serve_bytes("/m", body);
  testing::write_file(partial_, "kept part");
  testing::write_file(validator_path(partial_), "\"v1\"\n");
  const std::string plain = server_.url("/m");
  // The first hop stays on https and is followed; the second leads to plain http and is refused,
  // so a check of the first redirect alone would not be enough.
  origin.redirect("/secure", origin.url("/hop"));
  origin.redirect("/hop", plain);

  app_ = std::make_shared<FakeAppHandle>();
  // The spec is written out here because the test authority's CA file has to be passed, which
  // download() does not do.
  auto result = download_file(app_, DownloadSpec{"models", kMessage, origin.url("/secure"), target_, body->size(), 55,
                                                 62, std::nullopt, authority.ca_file()});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            std::string("Failed to download ") + kMessage + ": refused a redirect from https to " + plain);
  // The plain server saw nothing: the redirect is refused before a request is sent to it.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(testing::read_file(partial_), "kept part");
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(DownloadTest, ShortFileIsRefusedWithoutTouchingTheTarget) {
  auto body = pattern_bytes(6'000);
  server_.serve_bytes("/m", body);
  auto result = download("/m", 7'000);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, std::string(kMessage) + " has unexpected size: got 6000, expected 7000");
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_EQ(fs::file_size(partial_), 6'000u);
  // A partial file longer than expected is not resumed: once the server is right, the next call
  // starts again from byte 0.
  fs::resize_file(partial_, 6'000);
  auto right = pattern_bytes(5'000);
  server_.serve_bytes("/m", right);
  ASSERT_TRUE(download("/m", 5'000).ok());
  EXPECT_EQ(testing::read_file(target_), *right);
  EXPECT_EQ(ranges_sent().back(), std::nullopt);
}

// With a size to expect, a server that sends more stops the download at once: a stream without end
// cannot fill the disk, and nothing of it is kept.
TEST_F(DownloadTest, MoreBytesThanExpectedAreRefused) {
  const auto file = std::make_shared<const std::string>(1'000, 'A');
  const auto longer = std::make_shared<const std::string>(1'200, 'A');
  const std::string sent_more =
      std::string("Failed to download ") + kMessage + ": the server sent more than the expected 1000 bytes";
  struct Case {
    const char* name;
    bool resume;  // a partial file of 600 bytes with its validator is there
    std::function<void()> serve;
    std::string error;
    std::optional<std::size_t> partial_left;  // its size afterwards; nothing: removed
  };
  // A Content-Length shows the excess in advance: a resume at 600 is announced 1,200 - 600 = 600
  // bytes where only 1,000 - 600 = 400 are due, and the 600 bytes held are kept. Without a length
  // the excess shows only as bytes arrive, and by then the partial file holds them, so it is
  // removed with its record.
  const Case cases[] = {
      {"endless stream, no Content-Length", false,
       [&] { server_.serve_bytes("/m", file, {.send_content_length = false, .endless = true}); }, sent_more,
       std::nullopt},
      {"endless rest of a resume", true,
       [&] { server_.serve_bytes("/m", file, {.send_content_length = false, .endless = true, .etag = "\"v1\""}); },
       sent_more, std::nullopt},
      {"Content-Length above the expected size", false, [&] { server_.serve_bytes("/m", longer); },
       std::string("Failed to download ") + kMessage + ": the server announced 1200 bytes, more than the 1000 expected",
       std::nullopt},
      {"Content-Length above the rest of a resume", true,
       [&] { server_.serve_bytes("/m", longer, {.etag = "\"v1\""}); },
       std::string("Failed to download ") + kMessage + ": the server announced 600 bytes, more than the 400 expected",
       600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(partial_);
    fs::remove(validator_path(partial_));
    server_.clear_requests();
    if (c.resume) {
      testing::write_file(partial_, file->substr(0, 600));
      testing::write_file(validator_path(partial_), "\"v1\"\n");
    }
    c.serve();
    auto result = download("/m", 1'000);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.error);
    // An oversized answer ends the call; unlike a 416, it does not lead to a second request from
    // zero.
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(ranges_sent().front(), c.resume ? std::optional<std::string>("bytes=600-") : std::nullopt);
    EXPECT_FALSE(fs::exists(target_));
    if (c.partial_left) {
      EXPECT_EQ(fs::file_size(partial_), *c.partial_left);
    } else {
      EXPECT_FALSE(fs::exists(partial_));
      EXPECT_FALSE(fs::exists(validator_path(partial_)));
    }
  }
}

TEST_F(DownloadTest, WithoutAnySizeTheTotalIsOne) {
  auto body = pattern_bytes(3'000);
  server_.serve_bytes("/m", body, ServeOptions{.send_content_length = false});
  ASSERT_TRUE(download("/m", 0, 10, 20).ok());
  EXPECT_EQ(testing::read_file(target_), *body);
  auto sent = records();
  ASSERT_EQ(sent.size(), 3u);
  // No size is known at the start, so the total is 0. While bytes arrive it is reported as 1,
  // which any received byte already reaches, so the percent stands at the end value of 20. The
  // last event gives the real size of 3,000.
  EXPECT_EQ(sent[0], (Record{10, 0, 0}));
  EXPECT_EQ(sent[1].percent, 20);
  EXPECT_EQ(sent[1].total, 1u);
  EXPECT_EQ(sent[2], (Record{20, 3'000, 3'000}));
}

TEST_F(DownloadTest, ContentLengthGivesTheTotalWhenNothingElseDoes) {
  auto body = pattern_bytes(3'000);
  server_.serve_bytes("/m", body);
  ASSERT_TRUE(download("/m", 0, 10, 20).ok());
  // Event 1 is the first after the start report; its total can only come from the header, as
  // `expected` is 0.
  EXPECT_EQ(records()[1].total, 3'000u);
}

TEST_F(DownloadTest, EndBelowStartSendsOnlyStartAndEnd) {
  auto body = pattern_bytes(300'000);
  server_.serve_bytes("/m", body);
  ASSERT_TRUE(download("/m", body->size(), 30, 20).ok());
  // With the end below the start there is no percent in between to rise to, so the arriving bytes
  // add no event. The last event still carries the end percent, although it is the lower one.
  EXPECT_EQ(records(), (std::vector<Record>{{30, 0, 300'000}, {20, 300'000, 300'000}}));
}

TEST_F(DownloadTest, DigestIsCheckedBeforeTheMove) {
  auto body = pattern_bytes(100'000);
  server_.serve_bytes("/m", body, ServeOptions{.drop_after = 40'000, .etag = "\"v1\""});
  std::string digest = sha256_of(*body);
  ASSERT_FALSE(download("/m", body->size(), 55, 62, digest).ok());

  // The resumed file is hashed as a whole, the kept part included.
  server_.serve_bytes("/m", body, ServeOptions{.etag = "\"v1\""});
  ASSERT_TRUE(download("/m", body->size(), 55, 62, digest).ok());
  EXPECT_EQ(testing::read_file(target_), *body);
  EXPECT_EQ(ranges_sent().back(), "bytes=40000-");

  // With the target gone the file is fetched again, and the wrong digest then meets a whole
  // download of the right size.
  fs::remove(target_);
  std::string wrong(64, '0');
  auto refused = download("/m", body->size(), 55, 62, wrong);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            std::string(kMessage) + " has unexpected SHA-256: got " + digest + ", expected " + wrong);
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(DownloadTest, UnreachableServer) {
  std::string url;
  {
    // The server lives only inside this block, which leaves a well-formed URL with nothing
    // listening behind it.
    LoopbackHttpServer closed;
    url = closed.url("/m");
  }
  app_ = std::make_shared<FakeAppHandle>();
  auto result = download_file(app_, DownloadSpec{"models", kMessage, url, target_, 10, 0, 10, std::nullopt});
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message.starts_with(std::string("Failed to download ") + kMessage + ": "))
      << result.error().message;
}

TEST_F(DownloadTest, FolderThatCannotBeCreated) {
  // A regular file stands where a folder is needed, so sub cannot be created below it.
  testing::write_file(temp_ / "file", "");
  app_ = std::make_shared<FakeAppHandle>();
  auto result = download_file(app_, DownloadSpec{"models", kMessage, server_.url("/m"),
                                                 temp_ / "file" / "sub" / "x.onnx", 10, 0, 10, std::nullopt});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "Failed to create " + (temp_ / "file" / "sub").string() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace vx::sidecar
