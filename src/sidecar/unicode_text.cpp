/*
 * Checks, repairs, trims and lowercases UTF-8 text without depending on the user's locale.
 * Everything rests on one strict sequence reader that either yields a code point and its length or
 * reports how many bytes to skip. Validation and trimming walk the bytes with it directly, while
 * lossy decoding and lowercasing first turn the text into code points and then encode them again.
 * Ill-formed input is therefore never an error here: validation returns false, trimming stops at
 * it, and the other two put U+FFFD in its place.
 */
#include "sidecar/unicode_text.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vx::sidecar {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed sequence at `pos`, or 0 with `bad` set to the length of the maximal
// ill-formed prefix (at least 1), as the Unicode standard's replacement practice counts them.
std::size_t sequence_length(std::string_view s, std::size_t pos, char32_t& out, std::size_t& bad) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  bad = 1;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t need;
  // Only the second byte has a range that depends on the lead byte. E0 needs at least A0 and F0 at
  // least 90, which rejects overlong forms; ED stops at 9F to keep out surrogates, and F4 at 8F to
  // stay within U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The shift leaves just the payload bits of the lead byte. For E2 82 AC, need is 2 and the mask
  // 0x0F, so cp goes 0x2, 0x82, 0x20AC.
  char32_t cp = b0 & (0x3F >> need);
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= s.size()) return 0;
    unsigned char b = byte(pos + i);
    unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    cp = (cp << 6) | (b & 0x3F);
    // Counts the bytes accepted so far. E2 82 41 fails at the third byte with bad at 2, so the
    // caller skips two bytes and still reads 41 as a letter.
    bad = i + 1;
  }
  out = cp;
  return need + 1;
}

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> cps;
  for (std::size_t pos = 0; pos < s.size();) {
    char32_t cp = 0;
    std::size_t bad = 0;
    std::size_t n = sequence_length(s, pos, cp, bad);
    cps.push_back(n ? cp : kReplacement);
    // Both lengths are at least 1 when used, so the loop always advances.
    pos += n ? n : bad;
  }
  return cps;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The White_Space property of the Unicode character database.
bool is_unicode_whitespace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The C.UTF-8 locale carries the character database's simple case mappings independent of the
// user's locale settings.
locale_t unicode_locale() {
  // Created once on first use and kept for the life of the process. A failed creation is kept too,
  // as null, so callers must check for it.
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

bool is_cased(char32_t cp) {
  locale_t locale = unicode_locale();
  if (locale == nullptr) return false;
  auto wc = static_cast<wint_t>(cp);
  return iswupper_l(wc, locale) || iswlower_l(wc, locale);
}

char32_t simple_lower(char32_t cp) {
  // ASCII is handled before the locale is needed, so it is lowercased even when the locale could
  // not be created.
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  locale_t locale = unicode_locale();
  if (locale == nullptr) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    char32_t cp = 0;
    std::size_t bad = 0;
    std::size_t n = sequence_length(bytes, pos, cp, bad);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char32_t cp : decode(bytes)) append_utf8(out, cp);
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    std::size_t bad = 0;
    std::size_t n = sequence_length(text, begin, cp, bad);
    if (n == 0 || !is_unicode_whitespace(cp)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp = 0;
    std::size_t bad = 0;
    std::size_t n = sequence_length(text, start, cp, bad);
    // The length check catches stray continuation bytes. With 20 80 at the end, start lands on the
    // space, but its length of 1 does not reach end, so both bytes stay.
    if (n == 0 || start + n != end || !is_unicode_whitespace(cp)) break;
    end = start;
  }
  // The result points into the caller's buffer and must not outlive it.
  return text.substr(begin, end - begin);
}

std::string to_lower_unicode(std::string_view text) {
  std::vector<char32_t> cps = decode(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t cp = cps[i];
    if (cp == 0x0130) {
      // The one unconditional mapping to two characters: capital I with dot above.
      append_utf8(out, U'i');
      append_utf8(out, 0x0307);
    } else if (cp == 0x03A3) {
      // Capital sigma at the end of a word takes the final form.
      bool after_cased = i > 0 && is_cased(cps[i - 1]);
      bool before_cased = i + 1 < cps.size() && is_cased(cps[i + 1]);
      // Only the direct neighbours in the input count. The last letter of ΟΔΟΣ becomes U+03C2,
      // while a sigma standing alone becomes U+03C3.
      append_utf8(out, after_cased && !before_cased ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, simple_lower(cp));
    }
  }
  return out;
}

}  // namespace vx::sidecar
