#include "sidecar/server/json_large_strings.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/unicode_text.hpp"

namespace vx::sidecar {
namespace {

// A string literal of the text: its content lies between `open` and `close`, both quotes.
struct Literal {
  std::size_t open = 0, close = 0;
};

// Finds the closing quote of the literal that opens at `open`; false when it never closes.
bool find_close(std::string_view text, Literal& literal) {
  for (std::size_t from = literal.open + 1;;) {
    const void* quote = std::memchr(text.data() + from, '"', text.size() - from);
    if (quote == nullptr) return false;
    std::size_t at = static_cast<const char*>(quote) - text.data();
    std::size_t backslashes = 0;
    while (at - backslashes > literal.open + 1 && text[at - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) {
      literal.close = at;
      return true;
    }
    from = at + 1;
  }
}

// A large literal whose bytes are its value as the library would read it: no escape, no control
// character (which JSON forbids raw) and valid UTF-8.
bool liftable(std::string_view content, std::size_t large) {
  return content.size() >= large && content.find('\\') == std::string_view::npos &&
         std::none_of(content.begin(), content.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }) &&
         is_valid_utf8(content);
}

}  // namespace

nlohmann::json parse_json_with_large_strings(std::string_view text, std::size_t large) {
  // Every string literal in order, keys included, as the parser meets them; the lifted ones stay
  // in the rest of the text as "".
  std::vector<std::size_t> lifted_at;  // the literal's number
  std::vector<std::string_view> lifted;
  std::string rest;
  std::size_t copied = 0, from = 0;
  for (std::size_t number = 0;; ++number) {
    Literal literal{text.find('"', from)};
    if (literal.open == std::string_view::npos || !find_close(text, literal)) break;
    from = literal.close + 1;
    std::string_view content = text.substr(literal.open + 1, literal.close - literal.open - 1);
    if (!liftable(content, large)) continue;
    rest.append(text.substr(copied, literal.open + 1 - copied));
    copied = literal.close;
    lifted_at.push_back(number);
    lifted.push_back(content);
  }
  if (lifted.empty()) return nlohmann::json::parse(text);
  rest.append(text.substr(copied));

  std::size_t seen = 0, next = 0;
  bool lifted_key = false;
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(rest, [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
      const bool key = event == nlohmann::json::parse_event_t::key;
      if (!key && !(event == nlohmann::json::parse_event_t::value && parsed.is_string())) return true;
      if (next < lifted_at.size() && lifted_at[next] == seen) {
        if (key) {
          lifted_key = true;  // a key cannot be put back from here
        } else {
          parsed = std::string(lifted[next]);
        }
        ++next;
      }
      ++seen;
      return true;
    });
  } catch (const nlohmann::json::parse_error&) {
    return nlohmann::json::parse(text);  // throws the error with its place in the whole text
  }
  return lifted_key ? nlohmann::json::parse(text) : value;
}

std::string json_string_literal(const std::string& text) {
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (unsigned char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="))
      plain[c] = true;
    return plain;
  }();
  if (std::all_of(text.begin(), text.end(), [](char c) { return kPlain[static_cast<unsigned char>(c)]; }))
    return '"' + text + '"';
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vx::sidecar
