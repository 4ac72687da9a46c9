#include "host/call_message.hpp"

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "common/unicode_text.hpp"

namespace vx::host {
namespace {

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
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

// Puts each part's text in its place in `args`, which must hold null there; `bytes` holds the
// parts one after another.
void place_parts(nlohmann::json& args, const nlohmann::json& list, std::string_view bytes) {
  if (!list.is_array()) throw std::invalid_argument("the parts are not listed");
  for (const nlohmann::json& part : list) {
    const std::string& kind = part.at(1).get_ref<const std::string&>();
    const std::size_t length = part.at(2).get<std::size_t>();
    if (length > bytes.size()) throw std::invalid_argument("a part is longer than the bytes sent");
    const std::string_view data = bytes.substr(0, length);
    bytes.remove_prefix(length);
    nlohmann::json& slot = args.at(nlohmann::json::json_pointer(part.at(0).get<std::string>()));
    if (!slot.is_null()) throw std::invalid_argument("a part's place is taken");
    if (kind == "base64") {
      slot = base64_encode(data);
    } else if (kind == "text" && is_valid_utf8(data)) {
      slot = std::string(data);
    } else if (kind == "bytes") {
      slot = nlohmann::json::binary(std::vector<std::uint8_t>(data.begin(), data.end()));
    } else {
      throw std::invalid_argument("a part is neither base64, UTF-8 text nor bytes");
    }
  }
  if (!bytes.empty()) throw std::invalid_argument("bytes beyond the listed parts");
}

// A string that travels beside the JSON text of an answer.
bool is_large_text(const std::string& text) {
  return text.size() >= kLargeText && text.find('\0') == std::string::npos;
}

bool holds_large_text(const nlohmann::ordered_json& value) {
  if (value.is_string()) return is_large_text(value.get_ref<const std::string&>());
  if (!value.is_structured()) return false;
  for (const auto& item : value) {
    if (holds_large_text(item)) return true;
  }
  return false;
}

std::string escape_pointer_token(std::string_view token) {
  std::string escaped;
  for (char c : token) escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
  return escaped;
}

// Writes `value` as JSON text with null in place of each large string, which goes to `parts`.
void write_skeleton(const nlohmann::ordered_json& value, std::string& pointer, std::string& out,
                    std::vector<std::pair<std::string, const std::string*>>& parts) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!std::exchange(first, false)) out += ',';
      out += nlohmann::ordered_json(key).dump();
      out += ':';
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
  for (int i = 0; i < 4; ++i) {
    for (unsigned word = source(), n = 0; n < 8; ++n, word >>= 4) token += kHex[word & 0xf];
  }
  return token;
}

Result<CallMessage> parse_call_message(std::string_view message, std::string_view token) {
  const std::size_t end = message.find('\0');
  const std::string_view text = message.substr(0, end);
  try {
    nlohmann::json head = nlohmann::json::parse(text.begin(), text.end());
    auto sent = head.is_object() ? head.find("token") : head.end();
    if (sent == head.end() || !sent->is_string() || sent->get_ref<const std::string&>() != token) {
      return fail(ErrorKind::PermissionDenied, kBridgeClosed);
    }
    CallMessage call;
    call.command = head.at("command").get<std::string>();
    auto args = head.find("args");
    call.args = args == head.end() ? nlohmann::json::object() : std::move(*args);
    auto list = head.find("parts");
    if (list != head.end() || end != std::string_view::npos) {
      place_parts(call.args, list == head.end() ? nlohmann::json() : *list,
                  end == std::string_view::npos ? std::string_view() : message.substr(end + 1));
    }
    return call;
  } catch (const std::exception& e) {
    return fail(ErrorKind::InvalidInput, std::string("Malformed command call: ") + e.what());
  }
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
    bytes += 1 + text->size();
  }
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
