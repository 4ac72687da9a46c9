#pragma once

#include <string>
#include <string_view>

// UTF-8 helpers for text that comes from outside: file names, child-process output, settings.
namespace vx {

bool is_valid_utf8(std::string_view bytes);

// The text with every maximal invalid UTF-8 sequence replaced by one U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

// Appends the UTF-8 encoding of `code_point`, a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// Full Unicode lower-case mapping; invalid sequences become U+FFFD.
std::string to_lower_unicode(std::string_view text);

}  // namespace vx
