#pragma once

// The character database's case properties, as the platform provides them; the Unicode text
// module builds its full lower-case mapping on these.
namespace vx::unicode_case {

// True for characters that have case (upper- or lower-case letters).
bool is_cased(char32_t code_point);

// The simple (one-to-one) lower-case mapping; the character itself when it has none.
char32_t simple_lower(char32_t code_point);

}  // namespace vx::unicode_case
