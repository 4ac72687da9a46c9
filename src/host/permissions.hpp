#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Permissions of plugin commands: the catalogue of every permission a grant can name, the grant a
// window holds once resolved, and the check every plugin call passes before it reaches a plugin.
//
// A command key is "plugin:<plugin>|<command>"; a core module's plugin part is its name without
// "core:" ("plugin:window|title"). A permission or set is named inside its manifest by its bare
// identifier and from outside by "<manifest>:<identifier>" ("core:window:default").
namespace vx::host {

struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  // Only the file-system scope permissions carry these: objects {"path": <path pattern>}.
  std::optional<std::vector<nlohmann::json>> scope_allow;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Bare identifiers of the same manifest, or "<manifest>:<identifier>" of another; kept in order.
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;
};

// Manifest key ("core", "core:window", "fs", ...) to its manifest.
using PermissionCatalogue = std::map<std::string, PermissionManifest>;

// One permission reached by expanding a name, with the manifest that holds it.
struct ExpandedPermission {
  std::string manifest;
  const Permission* permission = nullptr;
};

// What `identifier` of `manifest` stands for: a permission itself, a set its members in order
// (each expanded in turn), "default" the manifest's default set. Nothing is merged: a permission
// reached twice appears twice. Fails with the name that does not exist.
std::optional<std::vector<ExpandedPermission>> expand_permission(const PermissionCatalogue& catalogue,
                                                                 std::string_view manifest, std::string_view identifier,
                                                                 std::string* unknown = nullptr);

// "plugin:<plugin part of manifest>|<command>".
std::string command_key(std::string_view manifest, std::string_view command);

struct GrantEntry {
  // Local: the application's own pages; remote: pages whose address matches `remote_url`.
  bool local = true;
  std::string remote_url;
  std::vector<std::string> windows;  // glob patterns over window labels
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scope_id;
  friend bool operator==(const GrantEntry&, const GrantEntry&) = default;
};

struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct ResolvedGrant {
  std::map<std::string, std::vector<GrantEntry>> allowed;
  std::map<std::string, std::vector<GrantEntry>> denied;
  std::map<std::uint64_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists> global_scopes;  // plugin name to the scope of all its commands
  bool app_commands_checked = false;
};

// One row of a grant as defined: a permission or set of a manifest.
struct GrantRow {
  std::string manifest;
  std::string identifier;
};

// Resolves the rows in order: every command a reached permission allows (denies) gets a copy of
// `entry` under its key in `allowed` (`denied`); a permission without commands adds its scope
// values to `global_scopes` under its manifest. Fails with the first name that does not exist.
std::optional<ResolvedGrant> resolve_grant(const PermissionCatalogue& catalogue, const std::vector<GrantRow>& rows,
                                           const GrantEntry& entry, std::string* unknown = nullptr);

// Where a call comes from: the labels of the calling window and web view, and whether the calling
// page is one of the application's own.
struct CallSource {
  std::string window;
  std::string webview;
  bool local = false;
  std::string page_url;
};

// `*` any run of characters, `?` one character, everything else literal.
bool glob_match(std::string_view pattern, std::string_view text);

// The catalogue and the resolved grant, kept together for the life of the process.
class PermissionAuthority {
 public:
  PermissionAuthority() = default;
  PermissionAuthority(PermissionCatalogue catalogue, ResolvedGrant grant)
      : catalogue_(std::move(catalogue)), grant_(std::move(grant)) {}

  // Whether a plugin command under `key`, called from `source`, is admitted: not denied, and at
  // least one allowed entry agrees with the page's origin and names the window or web view.
  bool admits(std::string_view key, const CallSource& source) const;

  const PermissionCatalogue& catalogue() const { return catalogue_; }
  const ResolvedGrant& grant() const { return grant_; }

 private:
  PermissionCatalogue catalogue_;
  ResolvedGrant grant_;
};

// The rejection of a plugin call the grant does not admit.
std::string not_allowed_by_acl(std::string_view key);

}  // namespace vx::host
