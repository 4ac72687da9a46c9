#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace vx::updater {

// A semantic version: MAJOR.MINOR.PATCH, optional "-" pre-release identifiers, optional "+" build
// metadata.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // empty for a release
  std::string build;                     // kept, but no part of the ordering
};

// Parses the strict semantic-version grammar (no leading zeros in numbers, no empty identifiers).
// One leading "v", as in release tags, is accepted.
Result<Version> parse_version(std::string_view text);

// Semantic-version precedence: numbers compare numerically, a pre-release sorts before its
// release, build metadata is ignored (so versions that differ only in it are equivalent).
std::weak_ordering compare_versions(const Version& a, const Version& b);

inline bool is_newer(const Version& offered, const Version& current) {
  return compare_versions(offered, current) == std::weak_ordering::greater;
}

}  // namespace vx::updater
