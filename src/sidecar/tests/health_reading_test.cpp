/*
 * Checks how the JSON of a health answer becomes a flag, a message and two labels, and how much of
 * an answer a probe is willing to read. The first test hands parsed texts straight to read_health.
 * The second serves bodies of different sizes from a loopback server and fetches them with
 * http_get under the probe's own time and size limits.
 */
#include "sidecar/server/health_reading.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "loopback_http_server.hpp"
#include "sidecar/server/loopback_http.hpp"

namespace vx::sidecar {
namespace {

// Only a JSON true sets the flag; "true" and 1 do not. A missing field or one of the wrong type
// falls back to its default, and an array, null or number reads like an empty object. Empty
// strings differ by field: an empty "modelType" adds nothing, an empty "model" still yields "
// server", and an empty "provider" leaves the runtime alone without " via ".
TEST(HealthReading, AnswersReadAsLabelsAndFlags) {
  struct Case {
    const char* answer;
    HealthReading reading;
  };
  const Case cases[] = {
      {R"({"ocr":true,"message":"up","model":"PP-OCRv5","modelType":"server","provider":"PaddleOCR",)"
       R"("runtime":"PaddlePaddle"})",
       {true, "up", "PP-OCRv5 server", "PaddleOCR via PaddlePaddle"}},
      {"{}", {false, "", "PP-OCRv5", "Local OCR"}},
      {R"({"ocr":"true","message":7})", {false, "", "PP-OCRv5", "Local OCR"}},
      {R"({"ocr":1})", {false, "", "PP-OCRv5", "Local OCR"}},
      {"[true]", {false, "", "PP-OCRv5", "Local OCR"}},
      {"null", {false, "", "PP-OCRv5", "Local OCR"}},
      {"3", {false, "", "PP-OCRv5", "Local OCR"}},
      {R"({"model":"PP-OCRv5","modelType":""})", {false, "", "PP-OCRv5", "Local OCR"}},
      {R"({"model":"","modelType":"server"})", {false, "", " server", "Local OCR"}},
      {R"({"provider":"","runtime":"ONNXRuntime"})", {false, "", "PP-OCRv5", "ONNXRuntime"}},
      {R"({"provider":"RapidOCR","runtime":["x"]})", {false, "", "PP-OCRv5", "RapidOCR via Local OCR"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_health(nlohmann::json::parse(c.answer)), c.reading) << c.answer;
}

// Whatever a program on the port sends, a health probe reads at most 64 KiB of it.
TEST(HealthReply, ABodyBeyondTheLimitFailsTheProbeUnread) {
  struct Case {
    const char* name;
    std::size_t size;
    testing::ServeOptions options;
    bool read;
  };
  const Case cases[] = {
      {"at the limit", kHealthReplyLimit, {}, true},
      {"one byte more", kHealthReplyLimit + 1, {}, false},
      // 1 MiB without a length, then an open connection that sends nothing more until the probe's
      // time is up: the probe stops long before.
      {"no end in sight",
       std::size_t{2} << 20,
       {.send_content_length = false, .hold_after = std::size_t{1} << 20},
       false},
  };
  testing::LoopbackHttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's index serves as its path, so the third case is fetched from "/2" and no row gets
    // another's body from the shared server.
    const std::string path = "/" + std::to_string(&c - cases);
    server.serve_bytes(path, std::make_shared<const std::string>(c.size, '{'), c.options);
    // The limit itself is still allowed: a body of exactly that size is read whole, and one more
    // byte turns the answer into an error.
    auto reply = http_get(server.url(path), kHealthTimeout, kHealthReplyLimit);
    if (c.read) {
      // Has to be an ASSERT, as the body must not be touched when there is no reply.
      ASSERT_TRUE(reply.ok()) << reply.error().message;
      EXPECT_EQ(reply->body.size(), c.size);
    } else {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error().message, "the answer is larger than 64 KiB");
      EXPECT_EQ(reply.error().kind, ErrorKind::Io);
    }
  }
}

}  // namespace
}  // namespace vx::sidecar
