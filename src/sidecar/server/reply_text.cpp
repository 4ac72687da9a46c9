/*
 * Turns the raw bytes of an HTTP reply into UTF-8. The encoding is settled first, from the leading
 * bytes or else from the header, and the body then goes through the decoder for that encoding.
 * Malformed UTF-16 yields replacement characters rather than an error, so callers have no failure
 * to handle.
 */
#include "sidecar/server/reply_text.hpp"

#include <algorithm>
#include <cstdint>

#include "common/unicode_text.hpp"

namespace vx::sidecar {
namespace {

enum class Encoding { Utf8, Utf16Le, Utf16Be, Latin1 };

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return lower;
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '"')) text.remove_suffix(1);
  return text;
}

// Cuts the label out of the lower-cased header: with Charset="UTF-16BE"; a=b the text after the
// equals sign is cut at the semicolon and stripped of its quotes, which leaves utf-16be. A missing
// or unlisted label falls back to UTF-8.
Encoding charset_of(std::string_view content_type) {
  std::string lower = lower_ascii(content_type);
  std::size_t at = lower.find("charset=");
  if (at == std::string::npos) return Encoding::Utf8;
  std::string_view rest = std::string_view(lower).substr(at + 8);
  std::string_view name = trim_ascii(rest.substr(0, rest.find(';')));
  // A bare "utf-16" label means little-endian, as browsers read it.
  if (name == "utf-16le" || name == "utf-16") return Encoding::Utf16Le;
  if (name == "utf-16be") return Encoding::Utf16Be;
  if (name == "iso-8859-1" || name == "latin1" || name == "l1" || name == "us-ascii" || name == "ascii") {
    return Encoding::Latin1;
  }
  return Encoding::Utf8;
}

std::string from_utf16(std::string_view bytes, bool little_endian) {
  constexpr char32_t kReplacement = 0xFFFD;
  // Reads two bytes, so i + 1 must already be known to lie inside the body.
  auto unit = [&](std::size_t i) -> std::uint16_t {
    auto lo = static_cast<unsigned char>(bytes[i + (little_endian ? 0 : 1)]);
    auto hi = static_cast<unsigned char>(bytes[i + (little_endian ? 1 : 0)]);
    return static_cast<std::uint16_t>(hi << 8 | lo);
  };
  std::string out;
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    std::uint16_t first = unit(i);
    i += 2;
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        std::uint16_t second = unit(i);
        if (second >= 0xDC00 && second <= 0xDFFF) {
          i += 2;
          // For the pair D83D DE00, 0x3D shifted left by 10 is 0xF400; adding 0x10000 and 0x200
          // gives U+1F600.
          append_utf8(out, 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (second - 0xDC00));
          continue;
        }
      }
      // The unit after an unpaired high surrogate is not consumed, so D800 0041 gives U+FFFD and
      // then A.
      append_utf8(out, kReplacement);
    } else if (first >= 0xDC00 && first <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, first);
    }
  }
  // An odd byte left at the end is half a unit and becomes one U+FFFD.
  if (i < bytes.size()) append_utf8(out, kReplacement);
  return out;
}

}  // namespace

std::string decode_reply_text(std::string_view body, std::string_view content_type) {
  if (body.starts_with("\xEF\xBB\xBF")) return to_utf8_lossy(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return from_utf16(body.substr(2), true);
  if (body.starts_with("\xFE\xFF")) return from_utf16(body.substr(2), false);
  switch (charset_of(content_type)) {
    case Encoding::Utf16Le: return from_utf16(body, true);
    case Encoding::Utf16Be: return from_utf16(body, false);
    case Encoding::Latin1: {
      std::string out;
      // A Latin-1 byte equals its code point. Without the cast, a signed char would turn 0xE9 into
      // a huge value instead of U+00E9.
      for (char c : body) append_utf8(out, static_cast<unsigned char>(c));
      return out;
    }
    case Encoding::Utf8: break;
  }
  return to_utf8_lossy(body);
}

}  // namespace vx::sidecar
