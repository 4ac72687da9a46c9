/*
 * Turns version text into three numbers and an identifier list, and ranks two parsed versions.
 * Parsing peels the text in a fixed order: an optional leading "v", the build metadata, the
 * pre-release, and then exactly three dotted numbers. The first problem ends it with a failure
 * that carries the text as given and a reason, so a caller gets a whole Version or none.
 * Comparison leans on what parsing ensures, above all that numeric pre-release identifiers have no
 * leading zeros.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <compare>
#include <limits>

#include "updater/failures.hpp"

namespace vx::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

bool all_digits(std::string_view text) { return std::ranges::all_of(text, is_digit); }

// Empty parts are kept: "1..2" gives "1", "" and "2", and empty text gives one empty part, so
// callers can reject them. The parts are views into the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The reason a dot-separated identifier list is malformed, or empty when it is well formed.
// Numeric identifiers of a pre-release may not have leading zeros; those of build metadata may.
std::string identifiers_problem(std::string_view list, std::string_view what, bool numbers_strict) {
  for (auto identifier : split(list, '.')) {
    if (identifier.empty()) return "empty " + std::string(what) + " identifier";
    if (!std::ranges::all_of(identifier, is_identifier_char)) {
      return "invalid character in " + std::string(what) + " \"" + std::string(identifier) + "\"";
    }
    // A lone "0" passes, and so does "0a", which is not a number; "01" is refused.
    if (numbers_strict && identifier.size() > 1 && identifier[0] == '0' && all_digits(identifier)) {
      return "leading zero in " + std::string(what) + " \"" + std::string(identifier) + "\"";
    }
  }
  return {};
}

std::weak_ordering compare_identifiers(const std::string& a, const std::string& b) {
  bool a_number = all_digits(a);
  bool b_number = all_digits(b);
  // Numbers without leading zeros order by length first, so any size compares without overflow.
  if (a_number && b_number) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    // Digits of equal length order as text just as they do by value.
    return a <=> b;
  }
  // A number ranks below an identifier with a letter or hyphen, so 1.0.0-1 comes before
  // 1.0.0-alpha.
  if (a_number != b_number) return a_number ? std::weak_ordering::less : std::weak_ordering::greater;
  return a <=> b;
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  std::string_view rest = text;
  if (rest.starts_with('v')) rest.remove_prefix(1);

  Version version;
  // Build metadata goes first because it may hold hyphens: in "1.2.3+a-b" the dash would otherwise
  // be taken for the start of a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    if (auto problem = identifiers_problem(build, "build metadata", false); !problem.empty()) {
      return failures::invalid_version(text, problem);
    }
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first dash separates; "1.0.0-a-b" has the single identifier "a-b".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    std::string_view pre = rest.substr(dash + 1);
    if (auto problem = identifiers_problem(pre, "pre-release", true); !problem.empty()) {
      return failures::invalid_version(text, problem);
    }
    for (auto identifier : split(pre, '.')) version.pre_release.emplace_back(identifier);
    rest = rest.substr(0, dash);
  }

  auto numbers = split(rest, '.');
  if (numbers.size() != 3) return failures::invalid_version(text, "expected MAJOR.MINOR.PATCH");
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::string_view number = numbers[i];
    if (number.empty() || !all_digits(number)) return failures::invalid_version(text, "expected MAJOR.MINOR.PATCH");
    if (number.size() > 1 && number[0] == '0') {
      return failures::invalid_version(text, "leading zero in \"" + std::string(number) + "\"");
    }
    std::uint64_t value = 0;
    for (char digit : number) {
      auto d = static_cast<std::uint64_t>(digit - '0');
      // Tested before multiplying, since unsigned arithmetic wraps silently. At
      // 1844674407370955161 a further 5 still fits and gives the maximum, while a 6 is refused.
      if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
        return failures::invalid_version(text, "\"" + std::string(number) + "\" is too large");
      }
      value = value * 10 + d;
    }
    *fields[i] = value;
  }
  return version;
}

std::weak_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; std::is_neq(c)) return c;
  if (auto c = a.minor <=> b.minor; std::is_neq(c)) return c;
  if (auto c = a.patch <=> b.patch; std::is_neq(c)) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // True orders above false, so the side without a pre-release is greater, and two releases are
    // equal.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); std::is_neq(c)) return c;
  }
  // With all shared identifiers equal the longer list wins: 1.0.0-alpha is below 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace vx::updater
