#pragma once

#include <string>
#include <string_view>

// Text helpers for UTF-8 that the engine reads from files and from child processes.
namespace vx::sidecar {

bool is_valid_utf8(std::string_view bytes);

// Each ill-formed sequence becomes U+FFFD, so output of any encoding can still be logged and shown.
std::string decode_utf8_lossy(std::string_view bytes);

// Removes Unicode white space (line breaks, no-break and ideographic spaces included) at both ends.
// The input must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// Full Unicode lower-case mapping of valid UTF-8 text.
std::string to_lower_unicode(std::string_view text);

}  // namespace vx::sidecar
