/*
 * Turns a call's bytes into a command with arguments, and a result into answer text, with large
 * values carried beside the JSON instead of inside it. On the way in, BodyStream pulls blocks from
 * the reader, the head is parsed and its token compared, and only then does place_parts fill the
 * null places from the remaining bytes. On the way out, write_answer dumps a small result
 * directly; otherwise write_skeleton writes nulls and collects pointers to the large strings,
 * which are appended after the head.
 */
#include "host/call_message.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/unicode_text.hpp"

namespace vx::host {
namespace {

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The text starts as all padding, so the tail below overwrites only the characters it has: the
  // single byte 0x4D gives "TQ==".
  std::string text((bytes.size() + 2) / 3 * 4, '=');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* out = text.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, out += 4) {
    const unsigned word = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out[0] = kAlphabet[word >> 18];
    out[1] = kAlphabet[(word >> 12) & 63];
    out[2] = kAlphabet[(word >> 6) & 63];
    out[3] = kAlphabet[word & 63];
  }
  if (i < bytes.size()) {
    const unsigned word = (in[i] << 16) | (i + 1 < bytes.size() ? in[i + 1] << 8 : 0);
    out[0] = kAlphabet[word >> 18];
    out[1] = kAlphabet[(word >> 12) & 63];
    if (i + 1 < bytes.size()) out[2] = kAlphabet[(word >> 6) & 63];
  }
  return text;
}

// A call's bytes read in blocks: first its head, up to the NUL that ends the JSON text, then
// each part straight into the storage it keeps.
class BodyStream {
 public:
  explicit BodyStream(const BodyReader& read) : read_(read) {}

  // The text before the first NUL, and whether a NUL ended it (else the body did).
  Result<std::pair<std::string, bool>> head() {
    std::string text;
    for (;;) {
      auto more = buffered();
      if (!more) return more.error();
      if (*more == 0) return std::pair{std::move(text), false};
      const std::string_view held(block_.data() + at_, *more);
      const std::size_t nul = held.find('\0');
      // Without a NUL, nul is npos and the whole block is taken; with one, the bytes after it stay
      // in the block for take.
      text.append(held.substr(0, nul));
      if (nul != std::string_view::npos) {
        at_ += nul + 1;
        return std::pair{std::move(text), true};
      }
      at_ = end_;
    }
  }

  // Exactly `length` more bytes, appended to `out` (a string or a byte vector).
  template <typename Bytes>
  Result<void> take(std::size_t length, Bytes& out) {
    out.reserve(out.size() + length);
    while (length > 0) {
      auto more = buffered();
      if (!more) return more.error();
      // Malformed input is thrown while a reader's failure is returned, which lets
      // read_call_message report the first as a malformed call and pass the second on unchanged.
      if (*more == 0) throw std::invalid_argument("a part is longer than the bytes sent");
      const std::size_t n = std::min(*more, length);
      out.insert(out.end(), block_.data() + at_, block_.data() + at_ + n);
      at_ += n;
      length -= n;
    }
    return {};
  }

  // May read another block to find out; bytes it gets stay buffered and are not lost.
  Result<bool> at_end() {
    auto more = buffered();
    if (!more) return more.error();
    return *more == 0;
  }

 private:
  // How many bytes are held and not yet taken, reading a new block when none are; 0 at the end.
  Result<std::size_t> buffered() {
    // A new block overwrites the old one, so it is read only once every held byte has been taken.
    if (at_ == end_) {
      auto got = read_(block_.data(), block_.size());
      if (!got) return got.error();
      at_ = 0;
      end_ = *got;
    }
    return end_ - at_;
  }

  // Held by reference, so the reader must outlive the stream.
  const BodyReader& read_;
  std::array<char, std::size_t{1} << 16> block_;
  std::size_t at_ = 0, end_ = 0;
};

// Reads each listed part from `body` into its place in `args`, which must hold null there.
Result<void> place_parts(nlohmann::json& args, const nlohmann::json& list, BodyStream& body) {
  // A framed call without a "parts" entry arrives here as a null list and is refused.
  if (!list.is_array()) throw std::invalid_argument("the parts are not listed");
  for (const nlohmann::json& part : list) {
    const std::string& kind = part.at(1).get_ref<const std::string&>();
    const std::size_t length = part.at(2).get<std::size_t>();
    // The checked lookup throws for a path that does not exist, so a part can fill a place in the
    // arguments but never add one.
    nlohmann::json& slot = args.at(nlohmann::json::json_pointer(part.at(0).get<std::string>()));
    // This also refuses a second part for the same place, since the first one left a value there.
    if (!slot.is_null()) throw std::invalid_argument("a part's place is taken");
    if (kind == "bytes") {
      nlohmann::json::binary_t bytes;
      if (auto read = body.take(length, bytes); !read) return read;
      slot = nlohmann::json::binary(std::move(bytes));
    } else if (kind == "base64" || kind == "text") {
      std::string data;
      if (auto read = body.take(length, data); !read) return read;
      if (kind == "base64") {
        slot = base64_encode(data);
      } else if (is_valid_utf8(data)) {
        slot = std::move(data);
      } else {
        throw std::invalid_argument("a part is not UTF-8 text");
      }
    } else {
      throw std::invalid_argument("a part is neither base64, UTF-8 text nor bytes");
    }
  }
  auto end = body.at_end();
  if (!end) return end.error();
  // The listed lengths must use up the body exactly.
  if (!*end) throw std::invalid_argument("bytes beyond the listed parts");
  return {};
}

// A string that travels beside the JSON text of an answer.
bool is_large_text(const std::string& text) {
  // A NUL separates the strings of a framed answer, so a string containing one stays in the JSON
  // text, where it is escaped.
  return text.size() >= kLargeText && text.find('\0') == std::string::npos;
}

// Stops at the first large string found, at any depth.
bool holds_large_text(const nlohmann::ordered_json& value) {
  if (value.is_string()) return is_large_text(value.get_ref<const std::string&>());
  if (!value.is_structured()) return false;
  for (const auto& item : value) {
    if (holds_large_text(item)) return true;
  }
  return false;
}

// A JSON pointer uses '/' between tokens and '~' as its escape, so the key "a/b~c" becomes
// "a~1b~0c".
std::string escape_pointer_token(std::string_view token) {
  std::string escaped;
  for (char c : token) escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
  return escaped;
}

// Writes `value` as JSON text with null in place of each large string, which goes to `parts`.
void write_skeleton(const nlohmann::ordered_json& value, std::string& pointer, std::string& out,
                    std::vector<std::pair<std::string, const std::string*>>& parts) {
  // For {"a": ["x", large]} the text becomes {"a":["x",null]} and parts gets "/a/1" with the
  // string's address. Those addresses lead into value, which must stay alive and unchanged until
  // the strings are copied.
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!std::exchange(first, false)) out += ',';
      out += nlohmann::ordered_json(key).dump();
      out += ':';
      // One pointer buffer serves the whole walk: it grows by this item's token and is cut back
      // afterwards, so the next sibling starts from the parent's path.
      const std::size_t length = pointer.size();
      pointer += '/' + escape_pointer_token(key);
      write_skeleton(item, pointer, out, parts);
      pointer.resize(length);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      const std::size_t length = pointer.size();
      pointer += '/' + std::to_string(i);
      write_skeleton(value[i], pointer, out, parts);
      pointer.resize(length);
    }
    out += ']';
  } else if (value.is_string() && is_large_text(value.get_ref<const std::string&>())) {
    const std::string& text = value.get_ref<const std::string&>();
    // A large string bypasses the JSON writer, so its UTF-8 has to be checked here to fail as a
    // small one would.
    if (!is_valid_utf8(text)) value.dump();  // throws the JSON writer's own error
    out += "null";
    parts.emplace_back(pointer, &text);
  } else {
    out += value.dump();
  }
}

}  // namespace

std::string new_call_token() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device source;
  std::string token;
  // Four 32-bit words give eight hex digits each, lowest digit first, 32 characters in all.
  for (int i = 0; i < 4; ++i) {
    for (unsigned word = source(), n = 0; n < 8; ++n, word >>= 4) token += kHex[word & 0xf];
  }
  return token;
}

Result<CallMessage> read_call_message(const BodyReader& read, std::string_view token,
                                      std::optional<std::string> head_apart) {
  BodyStream body(read);
  // A head that came apart counts as framed, so the body is still checked against the "parts"
  // list.
  Result<std::pair<std::string, bool>> head_text = head_apart ? std::pair{std::move(*head_apart), true} : body.head();
  if (!head_text) return head_text.error();
  const auto& [text, framed] = *head_text;
  try {
    nlohmann::json head = nlohmann::json::parse(text);
    // The token is compared before the command, arguments or parts are looked at. JSON that is not
    // an object has no token and gets the same refusal.
    auto sent = head.is_object() ? head.find("token") : head.end();
    if (sent == head.end() || !sent->is_string() || sent->get_ref<const std::string&>() != token) {
      return fail(ErrorKind::PermissionDenied, kBridgeClosed);
    }
    CallMessage call;
    call.command = head.at("command").get<std::string>();
    auto args = head.find("args");
    // Missing arguments become an empty object, while an explicit null stays null.
    call.args = args == head.end() ? nlohmann::json::object() : std::move(*args);
    auto list = head.find("parts");
    // A list or a NUL alone is enough to enter: a NUL without a list is refused, and a list
    // without a NUL finds no bytes for its parts.
    if (list != head.end() || framed) {
      if (auto placed = place_parts(call.args, list == head.end() ? nlohmann::json() : *list, body); !placed) {
        return placed.error();
      }
    }
    return call;
  } catch (const std::exception& e) {
    // Parse errors, missing or mistyped fields and the throws of place_parts all end here.
    return fail(ErrorKind::InvalidInput, std::string("Malformed command call: ") + e.what());
  }
}

Result<CallMessage> parse_call_message(std::string_view message, std::string_view token) {
  return read_call_message(
      [&message](char* into, std::size_t size) -> Result<std::size_t> {
        // The view itself is the read position: it shrinks by what was copied, and once empty the
        // copy yields 0, which means the end.
        const std::size_t n = message.copy(into, size);
        message.remove_prefix(n);
        return n;
      },
      token);
}

std::string write_answer(const nlohmann::ordered_json& value) {
  if (!holds_large_text(value)) return value.dump();
  std::string pointer, skeleton;
  std::vector<std::pair<std::string, const std::string*>> parts;
  write_skeleton(value, pointer, skeleton, parts);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  std::size_t bytes = 0;
  for (const auto& [at, text] : parts) {
    list.push_back(at);
    // Each string costs its own size plus one for the NUL before it, so the answer is allocated
    // once.
    bytes += 1 + text->size();
  }
  // The skeleton is already JSON text and is spliced in as it is. A large string under "a" gives
  // {"value":{"a":null},"parts":["/a"]}, then a NUL and the string.
  std::string head = "{\"value\":" + skeleton + ",\"parts\":" + list.dump() + "}";
  std::string answer;
  answer.reserve(head.size() + bytes);
  answer += head;
  for (const auto& part : parts) {
    answer += '\0';
    answer += *part.second;
  }
  return answer;
}

}  // namespace vx::host
