#include "common/unicode_case.hpp"

#include <locale.h>
#include <wctype.h>

namespace vx::unicode_case {
namespace {

// The C.UTF-8 locale carries the character database's simple case mappings independent of the
// user's locale settings.
locale_t unicode_locale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

bool is_cased(char32_t code_point) {
  locale_t locale = unicode_locale();
  if (locale == nullptr) return false;
  auto wc = static_cast<wint_t>(code_point);
  return iswupper_l(wc, locale) || iswlower_l(wc, locale);
}

char32_t simple_lower(char32_t code_point) {
  if (code_point < 0x80) return (code_point >= 'A' && code_point <= 'Z') ? code_point + 32 : code_point;
  locale_t locale = unicode_locale();
  if (locale == nullptr) return code_point;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(code_point), locale));
}

}  // namespace vx::unicode_case
