#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// JSON texts that carry a picture as a string of a few megabytes (the OCR server's requests and
// answers). The JSON library reads and writes a string one character at a time, escapes and UTF-8
// checks included: tens of milliseconds for each picture. Strings that need no escaping are taken
// out of that path whole.
namespace vx::sidecar {

inline constexpr std::size_t kLargeJsonString = std::size_t{64} * 1024;

// The same value as nlohmann::json::parse(text), and the same parse_error for a text that is not
// JSON, with every string value of at least `large` bytes that holds no escape copied out whole
// before the library parses the rest.
nlohmann::json parse_json_with_large_strings(std::string_view text, std::size_t large = kLargeJsonString);

// `text` as a JSON string literal, as the library writes it (invalid UTF-8 replaced); text made
// of base64's characters only is copied as it is.
std::string json_string_literal(const std::string& text);

}  // namespace vx::sidecar
