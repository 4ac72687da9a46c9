/*
 * Turns the update server's answer into an offer of a newer version, or into none.
 * read_check_answer drives the steps: it checks the status, parses the JSON into a
 * ReleaseManifest, compares versions and only then picks a package for the caller's targets.
 * Parsing is lenient about package entries, whose missing fields are reported by choose_package
 * only for the entry it picks.
 */
#include "updater/release_manifest.hpp"

#include <nlohmann/json.hpp>

#include "updater/failures.hpp"
#include "updater/update_settings.hpp"

namespace vx::updater {
namespace {

using nlohmann::json;

// A member that is a non-empty text; anything else counts as not set.
std::optional<std::string> text_member(const json& object, std::string_view key) {
  // A platform entry that is not an object is thus read as one with neither field set.
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

PackageEntry package_entry(const json& object) {
  return PackageEntry{text_member(object, "url"), text_member(object, "signature")};
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view body) {
  // Without exceptions, malformed JSON gives a discarded value, which fails the is_object test
  // below.
  json document = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return failures::no_valid_release();

  auto version_text = text_member(document, "version");
  if (!version_text) return failures::no_valid_release();
  auto version = parse_version(*version_text);
  if (!version) return failures::no_valid_release();

  ReleaseManifest manifest;
  // One leading "v" is dropped from the shown version: "v1.2.3" becomes "1.2.3".
  manifest.version = version_text->starts_with('v') ? version_text->substr(1) : *version_text;
  manifest.parsed_version = std::move(*version);
  manifest.notes = text_member(document, "notes");
  manifest.pub_date = text_member(document, "pub_date");

  if (auto platforms = document.find("platforms"); platforms != document.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return failures::no_valid_release();
    // Engaged even when the object is empty, which keeps choose_package from falling back to the
    // top-level entry.
    manifest.platforms.emplace();
    for (const auto& [target, entry] : platforms->items()) manifest.platforms->emplace(target, package_entry(entry));
  } else {
    manifest.top_level = package_entry(document);
  }
  return manifest;
}

Result<UpdatePackage> choose_package(const ReleaseManifest& manifest, const std::vector<std::string>& targets) {
  UpdatePackage package;
  const PackageEntry* entry = &manifest.top_level;
  if (manifest.platforms) {
    entry = nullptr;
    // The order of targets is the order of preference. The first one present is final: if its
    // entry lacks a url, the call fails and later targets are not tried.
    for (const auto& target : targets) {
      if (auto it = manifest.platforms->find(target); it != manifest.platforms->end()) {
        package.target = target;
        entry = &it->second;
        break;
      }
    }
    if (entry == nullptr) return failures::no_fallback_platform(targets);
  }
  if (!entry->url) return failures::missing_url();
  if (!entry->signature) return failures::missing_signature();
  if (!is_https_url(*entry->url)) return failures::insecure_package_url();
  package.url = *entry->url;
  package.signature = *entry->signature;
  return package;
}

Result<std::optional<AvailableUpdate>> read_check_answer(long status, std::string_view body, const Version& current,
                                                         const std::vector<std::string>& targets) {
  if (status < 200 || status > 299) return failures::no_valid_release();
  auto manifest = parse_release_manifest(body);
  if (!manifest) return Error{manifest.error()};
  // Compared before a package is chosen, so a manifest that offers nothing newer raises no error
  // about a missing platform or field.
  if (!is_newer(manifest->parsed_version, current)) return std::optional<AvailableUpdate>();
  auto package = choose_package(*manifest, targets);
  if (!package) return Error{package.error()};
  return std::optional<AvailableUpdate>(
      AvailableUpdate{manifest->version, manifest->notes, manifest->pub_date, std::move(*package)});
}

}  // namespace vx::updater
