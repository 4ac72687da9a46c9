/*
 * Decodes, checks, repairs, trims and lower-cases UTF-8. decode_at is the shared step: it reports
 * one code point, or how many bytes of a broken sequence to skip, and callers advance by that
 * length, which is at least one, so their loops always end. Validation stops at the first bad
 * sequence, the lossy conversions put U+FFFD in its place, and trimming treats it as text to keep.
 * Lower-casing decodes into an array first, because sigma depends on its neighbours. No state is
 * shared between calls.
 */
#include "common/unicode_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/unicode_case.hpp"

namespace vx {
namespace {

// One decoding step: a code point and its length, or (valid = false) the length of the
// maximal invalid subpart that starts at the position, never less than one byte.
struct Decoded {
  bool valid;
  char32_t code_point;
  std::size_t length;
};

bool in_range(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// The caller must pass a position inside the text, since the lead byte is read unchecked. The lead
// sets the number of continuation bytes and, for four leads, a narrower range for the second byte.
Decoded decode_at(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) return {true, lead, 1};

  std::size_t continuation_count = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t code_point = 0;
  if (in_range(lead, 0xC2, 0xDF)) {
    continuation_count = 1;
    code_point = lead & 0x1F;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    continuation_count = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;   // overlong forms
    if (lead == 0xED) second_high = 0x9F;  // surrogates
  } else if (in_range(lead, 0xF0, 0xF4)) {
    continuation_count = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;   // overlong forms
    if (lead == 0xF4) second_high = 0x8F;  // beyond U+10FFFF
  } else {
    // Continuation bytes and the leads C0, C1 and F5 to FF cannot start a sequence, so one byte is
    // skipped.
    return {false, 0, 1};
  }

  for (std::size_t i = 1; i <= continuation_count; ++i) {
    // A sequence cut off by the end counts as one unit: E2 82 fails at i = 2 and gives length 2.
    if (pos + i >= bytes.size()) return {false, 0, i};
    const auto byte = static_cast<unsigned char>(bytes[pos + i]);
    const bool fits = i == 1 ? in_range(byte, second_low, second_high) : in_range(byte, 0x80, 0xBF);
    // The byte that does not fit is left out of the length, because it may start the next
    // character: E2 82 28 gives length 2, and the 28 is then decoded as an opening parenthesis.
    if (!fits) return {false, 0, i};
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {true, code_point, continuation_count + 1};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Start of the code point that ends just before `end`, or `end` when no valid one does.
std::size_t previous_code_point(std::string_view text, std::size_t end) {
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    Decoded decoded = decode_at(text, end - length);
    // The lengths must agree, or stray bytes would be taken for part of a character: in "a"
    // followed by 80, decoding two bytes back gives a valid "a" of length 1, which does not reach
    // the end.
    if (decoded.valid && decoded.length == length) return end - length;
  }
  return end;
}

std::vector<char32_t> code_points_lossy(std::string_view bytes) {
  std::vector<char32_t> points;
  // Each step uses at least one byte, so the byte count is an upper bound for the code points.
  points.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    Decoded decoded = decode_at(bytes, pos);
    points.push_back(decoded.valid ? decoded.code_point : 0xFFFD);
    pos += decoded.length;
  }
  return points;
}

}  // namespace

// Picks the shortest form for the value. U+20AC takes three bytes: 0xE0 | 2, 0x80 | 0x02 and 0x80
// | 0x2C, giving E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

namespace {

// Needs eight readable bytes from the position. The mask tests the top bit of each byte, so byte
// order does not matter, and memcpy allows an unaligned position.
bool ascii_word_at(std::string_view bytes, std::size_t pos) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes.data() + pos, sizeof word);
  return (word & 0x8080808080808080u) == 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    // ASCII (all of base64) needs no decoding: eight bytes at a time while they are all ASCII.
    if (pos + 8 <= bytes.size() && ascii_word_at(bytes, pos)) {
      pos += 8;
      continue;
    }
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    Decoded decoded = decode_at(bytes, pos);
    if (!decoded.valid) return false;
    pos += decoded.length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);  // a picture's base64: one check, one copy
  std::string text;
  // A first guess, not a limit: one invalid byte grows to the three bytes of U+FFFD.
  text.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    Decoded decoded = decode_at(bytes, pos);
    if (decoded.valid) {
      text.append(bytes.substr(pos, decoded.length));
    } else {
      text.append("\xEF\xBF\xBD");
    }
    pos += decoded.length;
  }
  return text;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    Decoded decoded = decode_at(text, begin);
    if (!decoded.valid || !is_white_space(decoded.code_point)) break;
    begin += decoded.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = previous_code_point(text, end);
    // An invalid tail ends the trimming, as does the first character that is not white space.
    if (start == end || start < begin || !is_white_space(decode_at(text, start).code_point)) break;
    end = start;
  }
  // The result points into the caller's text and must not outlive its storage. Text that is all
  // white space leaves begin equal to end and gives an empty view.
  return text.substr(begin, end - begin);
}

std::string to_lower_unicode(std::string_view text) {
  std::vector<char32_t> cps = code_points_lossy(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t cp = cps[i];
    // Handled before simple_lower, which can return just one character.
    if (cp == 0x0130) {
      // The one unconditional mapping to two characters: capital I with dot above.
      append_utf8(out, U'i');
      append_utf8(out, 0x0307);
    } else if (cp == 0x03A3) {
      // Capital sigma at the end of a word takes the final form.
      bool after_cased = i > 0 && unicode_case::is_cased(cps[i - 1]);
      bool before_cased = i + 1 < cps.size() && unicode_case::is_cased(cps[i + 1]);
      // Neighbours are read from the decoded input, not from the output. The last sigma of "ΟΔΟΣ"
      // follows a letter and ends the text, so it becomes U+03C2; a sigma standing alone becomes
      // U+03C3.
      append_utf8(out, after_cased && !before_cased ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, unicode_case::simple_lower(cp));
    }
  }
  return out;
}

}  // namespace vx
