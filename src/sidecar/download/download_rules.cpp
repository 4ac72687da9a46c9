/*
 * Decides how a resumable download names its side files, reads the server's headers and turns byte
 * counts into percents. These functions touch neither disk nor network; each works from its
 * arguments alone. Header parsers answer with nothing instead of an error when a value is
 * malformed, so callers must treat nothing as "not known". The number parsers share one strict
 * digit reader and differ in which blanks and prefixes they strip before it.
 */
#include "sidecar/download/download_rules.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vx::sidecar {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Digits only after an optional leading "+"; nothing for an empty text or on overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // from_chars does not take a "+", so it is removed here; "++5" still fails the digit test below.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // With digits alone left, this catches overflow: 18446744073709551616 is one more than 64 bits
  // hold.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::filesystem::path partial_path(const std::filesystem::path& target) {
  std::filesystem::path partial = target;
  // replace_extension adds the dot itself. Targets in one folder that differ only in their last
  // extension get the same partial name: "a.tar" and "a.zip" both give "a.download".
  if (target.has_extension()) return partial.replace_extension("download");
  return partial += ".download";
}

std::filesystem::path validator_path(const std::filesystem::path& partial) {
  std::filesystem::path validator = partial;
  return validator += ".validator";
}

std::optional<std::string> resume_validator(const std::optional<std::string>& etag,
                                            const std::optional<std::string>& last_modified) {
  // The blank test is needed because header_value_usable accepts an empty text, which would give
  // an empty If-Range.
  auto usable = [](const std::optional<std::string>& value) {
    return value && !trim_blanks(*value).empty() && header_value_usable(*value);
  };
  if (usable(etag) && !etag->starts_with("W/")) return std::string(trim_blanks(*etag));
  if (usable(last_modified)) return std::string(trim_blanks(*last_modified));
  return std::nullopt;
}

bool location_keeps_https(std::string_view location) {
  location = trim_blanks(location);
  // A scheme is a letter, then letters, digits, "+", "-" or "." up to the first ":"; a reference
  // whose first ":" comes after a "/", "?" or "#" (or that has none) is relative.
  auto colon = location.find(':');
  // Without a scheme the reference is relative and inherits the current one, as does ":x", whose
  // scheme would be empty.
  if (colon == std::string_view::npos || colon == 0) return true;
  std::string_view scheme = location.substr(0, colon);
  auto scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  };
  bool letter_first =
      (scheme.front() >= 'a' && scheme.front() <= 'z') || (scheme.front() >= 'A' && scheme.front() <= 'Z');
  // In "/a:b" the text before the colon holds a slash, so it is a path and not a scheme.
  if (!letter_first || !std::ranges::all_of(scheme, scheme_char)) return true;
  // The length test comes first because this form of std::equal does not check the length of the
  // literal. "HTTPS" passes, "http" does not.
  return scheme.size() == 5 && std::equal(scheme.begin(), scheme.end(), "https", [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
         });
}

bool header_value_usable(std::string_view value) {
  // A byte above 0x7E fails whether char is signed or not: it is either negative or too large.
  return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::optional<std::uint64_t> parse_content_range_total(std::string_view value) {
  if (auto slash = value.rfind('/'); slash != std::string_view::npos) value.remove_prefix(slash + 1);
  return parse_unsigned(trim_blanks(value));
}

std::optional<std::uint64_t> parse_content_range_start(std::string_view value) {
  value = trim_blanks(value);
  constexpr std::string_view kUnit = "bytes";
  if (value.size() <= kUnit.size() || !std::equal(kUnit.begin(), kUnit.end(), value.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b);
      })) {
    return std::nullopt;
  }
  value.remove_prefix(kUnit.size());
  // The size test above guarantees a character here. A blank must follow the unit, so
  // "bytes100-199/200" is rejected.
  if (!is_blank(value.front())) return std::nullopt;
  value = trim_blanks(value);
  auto dash = value.find('-');
  if (dash == std::string_view::npos || value.substr(0, 1) == "+") return std::nullopt;
  return parse_unsigned(value.substr(0, dash));
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) { return parse_unsigned(value); }

std::uint8_t download_percent(std::uint8_t start, std::uint8_t end, std::uint64_t downloaded, std::uint64_t total) {
  unsigned span = end >= start ? end - start : 0;
  // A total of 0 is raised to 1 to avoid dividing by zero; any byte received then counts as
  // complete.
  double share =
      std::min(static_cast<double>(downloaded) / static_cast<double>(std::max<std::uint64_t>(total, 1)), 1.0);
  // Half of a 55 to 68 range: 0.5 * 13 = 6.5 rounds to 7, which gives 62.
  double steps = std::clamp(std::round(share * span), 0.0, 255.0);
  return static_cast<std::uint8_t>(std::min(start + static_cast<unsigned>(steps), 255u));
}

}  // namespace vx::sidecar
