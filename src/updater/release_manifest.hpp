#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "updater/version.hpp"

namespace vx::updater {

// Where one target's package is and its signature; a member that is missing (or not a
// non-empty text) is empty here.
struct PackageEntry {
  std::optional<std::string> url;
  std::optional<std::string> signature;  // base64 of the package's minisign signature file
};

// The release manifest an update endpoint serves.
struct ReleaseManifest {
  std::string version;  // as published, less a leading "v"
  Version parsed_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Per-target packages; without "platforms", the top-level entry serves every target.
  std::optional<std::map<std::string, PackageEntry, std::less<>>> platforms;
  PackageEntry top_level;
};

// The package chosen for this program.
struct UpdatePackage {
  std::string target;  // the "platforms" member it came from; empty for the top-level entry
  std::string url;
  std::string signature;
};

// An update the endpoint offers: a release newer than the running program, with its package.
struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  UpdatePackage package;
};

// Reads the manifest: a JSON object with a semantic "version", optional "notes" and "pub_date"
// texts, and either "platforms" or top-level "url" and "signature". Anything that is not such a
// manifest fails with the no-valid-release text.
Result<ReleaseManifest> parse_release_manifest(std::string_view body);

// The first of `targets` present in "platforms" (or the top-level entry), with its https URL and
// its signature.
Result<UpdatePackage> choose_package(const ReleaseManifest& manifest, const std::vector<std::string>& targets);

// Reads the endpoint's answer as a check: the update when the published release is newer than
// `current`, nothing when it is not. An answer with a status outside 2xx has no valid manifest.
// A release that is not newer is no update, whatever its packages look like.
Result<std::optional<AvailableUpdate>> read_check_answer(long status, std::string_view body, const Version& current,
                                                         const std::vector<std::string>& targets);

}  // namespace vx::updater
