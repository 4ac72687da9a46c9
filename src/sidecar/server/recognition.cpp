/*
 * Sends one picture to the local OCR server and returns the parsed JSON. The outer function first
 * gets a server ready by waiting or restarting, then makes the request, and after a failure
 * restarts and repeats it once. The inner request reads address and token from the engine state on
 * each call, so the second attempt uses what the restart left there.
 */
#include "sidecar/server/recognition.hpp"

#include "common/log.hpp"
#include "sidecar/server/json_large_strings.hpp"
#include "sidecar/server/loopback_http.hpp"
#include "sidecar/server/reply_text.hpp"
#include "sidecar/server/server_credential.hpp"
#include "sidecar/server/sidecar_server.hpp"
#include "sidecar/support/log_target.hpp"

namespace vx::sidecar {

std::string ocr_request_body(const std::string& file, const std::string& filename,
                             const std::optional<std::string>& erasure_mode) {
  // The picture's base64 is copied as it is; the library would check and escape every character.
  return "{\"erasureMode\":" + json_string_literal(erasure_mode.value_or("standard")) +
         ",\"file\":" + json_string_literal(file) + ",\"fileType\":1,\"filename\":" + json_string_literal(filename) +
         "}";
}

namespace {

// Only a momentary answer: the server can end right after it, which is why request_ocr looks at
// the slot again.
bool ready(EngineState& engine) {
  return engine.sidecar_ready.load(std::memory_order_relaxed) && engine.ocr_ready.load(std::memory_order_relaxed) &&
         engine.sidecar_child.trusted().has_value();
}

}  // namespace

Result<nlohmann::json> request_ocr(EngineState& engine, const std::string& file, const std::string& filename,
                                   const std::optional<std::string>& erasure_mode) {
  const std::string url = engine.base_url() + "/ocr";
  // Pictures go only to the server we started, once it has proved itself and while it runs.
  auto server = engine.sidecar_child.trusted();
  if (!server) return fail("Local OCR request failed for " + url + ": no verified local OCR server is running");
  auto reply = http_post_json(url, ocr_request_body(file, filename, erasure_mode), kRecognitionTimeout,
                              kRecognitionReplyLimit, {{"Authorization", "Bearer " + server->token}});
  if (!reply) {
    // Io means that an answer had begun, so the text speaks of the response and not of the
    // request.
    if (reply.error().kind == ErrorKind::Io) return fail("Local OCR response failed: " + reply.error().message);
    return fail("Local OCR request failed for " + url + ": " + reply.error().message);
  }
  std::string text = decode_reply_text(reply->body, reply->content_type);
  // The server's own text becomes the whole error message, with no prefix or status code.
  if (reply->status < 200 || reply->status > 299) return fail(text);
  // The parser reports bad JSON by throwing; it is turned into a Result so that the caller can
  // retry.
  try {
    return parse_json_with_large_strings(text);
  } catch (const nlohmann::json::parse_error& e) {
    return fail(std::string("Local OCR JSON parse failed: ") + e.what());
  }
}

// Blocks for long at worst: two requests of up to 300 s each make 600 s, with waiting and restarts
// on top.
Result<nlohmann::json> recognize(const host::AppHandlePtr& app, EngineState& engine, const std::string& file,
                                 const std::string& filename, const std::optional<std::string>& erasure_mode) {
  // A server that is still loading its engine is waited for; one that has ended is replaced at once.
  if (!ready(engine) && !wait_for_loading_server(app, engine)) {
    if (auto restarted = restart_sidecar(app, engine); !restarted) return restarted.error();
  }
  auto first = request_ocr(engine, file, filename, erasure_mode);
  if (first) return first;
  // Every kind of failure leads here, a 4xx status or an unreadable answer as much as a lost
  // connection.
  log::warn(kLogTarget, "Local OCR request failed once, restarting sidecar: " + first.error().message);
  // If this restart fails, its error alone is returned and the first one remains only in the log.
  if (auto restarted = restart_sidecar(app, engine); !restarted) return restarted.error();
  auto second = request_ocr(engine, file, filename, erasure_mode);
  if (second) return second;
  return fail(first.error().message + "; retry failed: " + second.error().message);
}

}  // namespace vx::sidecar
