#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace vx::host {

// How a call and its answer cross between the page and the host.
//
// A call is the JSON text {"token", "command", "args"}, sent as a script message. A large text
// costs much time on its way through script messages, so strings of kLargeText characters or
// more leave the text, and so does every Uint8Array: the page puts null in their places, lists
// them in "parts" as [pointer, kind, byte length] (a JSON pointer into args; "base64" for
// canonical base64, sent decoded, "text", sent as UTF-8, or "bytes", a Uint8Array's bytes, which
// arrive as a binary value), and POSTs the text, a NUL byte (which JSON text never holds) and the
// parts' bytes to kCallPath on the app's own scheme. A call with one part and a short text sends
// the text percent-encoded in the kCallHeadHeader header instead, and the part's bytes are the
// whole body, so the page need not join them into one array. Nothing large is escaped, parsed or
// converted character by character.
//
// An answer is the result's JSON text. One holding large strings (without a NUL) is framed the
// same way: the JSON text {"value": the result with null in their places, "parts": [pointer,
// ...]}, then each string after a NUL. Either way of calling is answered with the JSON envelope
// {"ok": true, "value"} or {"ok": false, "error"}; for a framed answer {"ok": true, "answer":
// ticket}, the texts themselves going to the page's `__answer(ticket, head, parts)` as the
// arguments of a function call, which carries large texts whole.
inline constexpr const char* kCallPath = "/__call";
inline constexpr const char* kCallHeadHeader = "X-Vellumorix-Call";
inline constexpr std::size_t kLargeText = std::size_t{64} * 1024;

// The text a call from anywhere but the app's own page is refused with.
inline constexpr const char* kBridgeClosed = "The command bridge is only open to the application's own page";

// A new random token for the bridge script to put into every call. Only the script injected into
// the app's top-level page holds it, so a call without it came from somewhere else, such as a
// frame of another origin.
std::string new_call_token();

struct CallMessage {
  std::string command;
  nlohmann::json args;
};

// Gives a call's bytes as they arrive: fills at most `size` bytes at `into` and says how many, 0
// at the end.
using BodyReader = std::function<Result<std::size_t>(char* into, std::size_t size)>;

// Reads one call from its JSON text, or from its text, a NUL and the bytes of its parts: the
// bridge-closed text when it does not carry `token`, "Malformed command call: ..." when it is not
// a call, and the reader's own failure as it is. Each part's bytes go straight to their place in
// the arguments, so a large body is held once. With `head`, the text came apart and the body holds
// only the parts.
Result<CallMessage> read_call_message(const BodyReader& read, std::string_view token,
                                      std::optional<std::string> head = std::nullopt);

// The same, from a message held whole.
Result<CallMessage> parse_call_message(std::string_view message, std::string_view token);

// The answer to send for a result; throws what the result's JSON text would (invalid UTF-8).
std::string write_answer(const nlohmann::ordered_json& value);

}  // namespace vx::host
