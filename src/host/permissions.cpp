/*
 * Expands permission names into tables keyed by command, and decides from those tables whether a
 * call may go through. resolve_grant follows each row through nested sets down to single
 * permissions and files their commands under the keys command_key spells.
 * PermissionAuthority::admits must be asked with the same spelling; it then weighs the caller's
 * origin and labels against the entries found. One unknown name fails the whole resolution, so no
 * partly filled grant comes out.
 */
#include "host/permissions.hpp"

#include <utility>

namespace vx::host {
namespace {

// Splits "<manifest>:<identifier>"; identifiers hold no colon, manifest keys may ("core:window").
std::pair<std::string_view, std::string_view> split_reference(std::string_view reference) {
  // The last colon divides: "core:window:default" gives "core:window" and "default". A text
  // without a colon would come back whole as both halves, so expand_into looks for one first.
  auto colon = reference.rfind(':');
  return {reference.substr(0, colon), reference.substr(colon + 1)};
}

// Appends to `out` as it goes, so after a failure `out` may already hold permissions;
// expand_permission discards them. `unknown` then names the member that failed, which may lie deep
// inside the set asked for.
bool expand_into(const PermissionCatalogue& catalogue, std::string_view manifest_key, std::string_view identifier,
                 std::vector<ExpandedPermission>& out, std::string* unknown, int depth) {
  auto report = [&] {
    if (unknown != nullptr) *unknown = std::string(manifest_key) + ":" + std::string(identifier);
    return false;
  };
  // The catalogue is built in; a loop in it would be a fault of the build, never of input.
  if (depth > 16) return report();
  auto manifest = catalogue.find(std::string(manifest_key));
  if (manifest == catalogue.end()) return report();
  const PermissionManifest& m = manifest->second;
  const PermissionSet* set = nullptr;
  // Sets are looked up before permissions, so a set hides a permission of the same name.
  if (identifier == "default" && m.default_set) {
    set = &*m.default_set;
  } else if (auto found = m.sets.find(std::string(identifier)); found != m.sets.end()) {
    set = &found->second;
  } else if (auto permission = m.permissions.find(std::string(identifier)); permission != m.permissions.end()) {
    // The permission is pointed to inside the catalogue, not copied, so the catalogue must outlive
    // the expanded list.
    out.push_back({manifest->first, &permission->second});
    return true;
  } else {
    return report();
  }
  for (const std::string& member : set->members) {
    // A bare member belongs to the manifest being expanded at this level, which after a reference
    // to another manifest is no longer the one the expansion began with.
    auto [key, id] = member.find(':') == std::string::npos
                         ? std::pair<std::string_view, std::string_view>(manifest->first, member)
                         : split_reference(member);
    if (!expand_into(catalogue, key, id, out, unknown, depth + 1)) return false;
  }
  return true;
}

bool entry_admits(const GrantEntry& entry, const CallSource& source) {
  bool origin = entry.local ? source.local : !source.local && glob_match(entry.remote_url, source.page_url);
  if (!origin) return false;
  // A match in either list is enough; an entry with both lists empty admits no caller.
  for (const std::string& pattern : entry.webviews) {
    if (glob_match(pattern, source.webview)) return true;
  }
  for (const std::string& pattern : entry.windows) {
    if (glob_match(pattern, source.window)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<ExpandedPermission>> expand_permission(const PermissionCatalogue& catalogue,
                                                                 std::string_view manifest, std::string_view identifier,
                                                                 std::string* unknown) {
  std::vector<ExpandedPermission> out;
  if (!expand_into(catalogue, manifest, identifier, out, unknown, 0)) return std::nullopt;
  return out;
}

std::string command_key(std::string_view manifest, std::string_view command) {
  if (manifest.starts_with("core:")) manifest.remove_prefix(5);
  return "plugin:" + std::string(manifest) + "|" + std::string(command);
}

std::optional<ResolvedGrant> resolve_grant(const PermissionCatalogue& catalogue, const std::vector<GrantRow>& rows,
                                           const GrantEntry& entry, std::string* unknown) {
  ResolvedGrant grant;
  for (const GrantRow& row : rows) {
    auto expanded = expand_permission(catalogue, row.manifest, row.identifier, unknown);
    if (!expanded) return std::nullopt;
    for (const auto& [manifest, permission] : *expanded) {
      for (const std::string& command : permission->allowed_commands) {
        grant.allowed[command_key(manifest, command)].push_back(entry);
      }
      for (const std::string& command : permission->denied_commands) {
        grant.denied[command_key(manifest, command)].push_back(entry);
      }
      if (permission->allowed_commands.empty() && permission->denied_commands.empty() && permission->scope_allow) {
        auto& lists = grant.global_scopes[manifest];
        lists.allow.insert(lists.allow.end(), permission->scope_allow->begin(), permission->scope_allow->end());
      }
    }
  }
  return grant;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matching with one backtrack point for the last `*`.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one more character and tries again behind it. With "a*c" on
      // "abcc", the star first takes nothing, then "b", then "bc", and the final "c" matches at
      // the end of both.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool PermissionAuthority::admits(std::string_view key, const CallSource& source) const {
  // A denial is looked up by key alone: the windows and origin in its entries are not consulted,
  // and it outweighs every allowed entry.
  if (grant_.denied.contains(std::string(key))) return false;
  auto allowed = grant_.allowed.find(std::string(key));
  if (allowed == grant_.allowed.end()) return false;
  for (const GrantEntry& entry : allowed->second) {
    if (entry_admits(entry, source)) return true;
  }
  return false;
}

std::string not_allowed_by_acl(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

}  // namespace vx::host
