/*
 * Pins down what the main window may call, from the raw catalogue to the final decision.
 * build_permission_catalogue gives the manifests, expand_permission turns a set or default into an
 * ordered list of permissions, build_main_window_grant resolves these into command keys and
 * scopes, and permission_authority answers for a single call. The tests follow that order and
 * compare against literal counts and names, so a change to a command list shows up as a changed
 * number. The last test covers the build, bundle and security settings and URL parsing.
 */
#include <gtest/gtest.h>

#include <set>

#include "config/app_context.hpp"
#include "config/main_window_grant.hpp"
#include "config/permission_catalogue.hpp"

// The permission catalogue as built from the command lists, and the main window's grant resolved
// against it.

namespace vx {
namespace {

using nlohmann::json;

// Flattens an expansion to "manifest:permission" texts. Order and repeats are kept, so a
// comparison checks the sequence as well as the members.
std::vector<std::string> identifiers(const std::vector<host::ExpandedPermission>& expanded) {
  std::vector<std::string> out;
  for (const auto& [manifest, permission] : expanded) out.push_back(manifest + ":" + permission->identifier);
  return out;
}

TEST(PermissionCatalogue, HasTheCountsOfEveryManifest) {
  struct Row {
    const char* key;
    std::size_t permissions, commands, sets, defaults;
  };
  // In most rows there are two permissions for each command, one to allow and one to deny:
  // "core:app" has 28 for 14. "dialog" has more because several permissions name the same command,
  // "fs" because it also has permissions that carry scopes. "core" has nothing but a default set.
  const Row rows[] = {{"core", 0, 0, 0, 9},           {"core:app", 28, 14, 0, 7},
                      {"core:event", 8, 4, 0, 4},     {"core:image", 10, 5, 0, 5},
                      {"core:menu", 44, 22, 0, 22},   {"core:path", 16, 8, 0, 8},
                      {"core:resources", 2, 1, 0, 1}, {"core:tray", 22, 11, 0, 11},
                      {"core:webview", 36, 18, 0, 4}, {"core:window", 152, 76, 0, 26},
                      {"dialog", 10, 3, 0, 3},        {"fs", 140, 27, 151, 3},
                      {"process", 4, 2, 0, 2},        {"shell", 10, 5, 0, 1},
                      {"store", 28, 14, 0, 14},       {"updater", 8, 4, 0, 4}};
  host::PermissionCatalogue catalogue = config::build_permission_catalogue();
  // Equal sizes, together with the lookup of each row's key below, mean that the catalogue holds
  // exactly these manifests. It stops here on a mismatch.
  ASSERT_EQ(catalogue.size(), std::size(rows));
  std::size_t permissions = 0, commands = 0, sets = 0, defaults = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    ASSERT_TRUE(catalogue.contains(row.key));
    const host::PermissionManifest& manifest = catalogue.at(row.key);
    // A set, because a command is usually named by both its allow and its deny permission but must
    // count once.
    std::set<std::string> named;
    std::size_t values = 0;
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(id, permission.identifier);
      named.insert(permission.allowed_commands.begin(), permission.allowed_commands.end());
      named.insert(permission.denied_commands.begin(), permission.denied_commands.end());
      // A permission without a scope list adds nothing.
      values += permission.scope_allow ? permission.scope_allow->size() : 0;
      // A permission carries commands or scope values, never both.
      EXPECT_FALSE(permission.scope_allow && !permission.allowed_commands.empty()) << id;
    }
    EXPECT_EQ(manifest.permissions.size(), row.permissions);
    EXPECT_EQ(named.size(), row.commands);
    EXPECT_EQ(manifest.sets.size(), row.sets);
    ASSERT_TRUE(manifest.default_set);
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_EQ(manifest.default_set->members.size(), row.defaults);
    // Scope values belong to the file system manifest alone; the other fifteen must have none.
    EXPECT_EQ(values, std::string(row.key) == "fs" ? 145u : 0u);
    // The sums come from the table, whose rows were just compared with the catalogue. Whoever
    // edits a row must also adjust the totals below.
    permissions += row.permissions, commands += row.commands, sets += row.sets, defaults += row.defaults;
  }
  EXPECT_EQ(permissions, 518u);
  EXPECT_EQ(commands, 214u);
  EXPECT_EQ(sets, 151u);
  EXPECT_EQ(defaults, 124u);
}

TEST(PermissionCatalogue, ExpandsSetsAndDefaultsInOrder) {
  host::PermissionCatalogue catalogue = config::build_permission_catalogue();
  // Identifiers use dashes while commands use underscores: "allow-set-as-app-menu" allows
  // "set_as_app_menu".
  const host::Permission& dashed = catalogue.at("core:menu").permissions.at("allow-set-as-app-menu");
  EXPECT_EQ(dashed.allowed_commands, std::vector<std::string>{"set_as_app_menu"});
  EXPECT_TRUE(dashed.denied_commands.empty());
  // The command behind a permission need not match its name: "deny-confirm" denies "message".
  EXPECT_EQ(catalogue.at("dialog").permissions.at("deny-confirm").denied_commands, std::vector<std::string>{"message"});
  // Allow and deny are not mirror images here. Allowing a file write also allows "open" and
  // "write", while denying it names "write_file" alone.
  EXPECT_EQ(catalogue.at("fs").permissions.at("allow-write-file").allowed_commands,
            (std::vector<std::string>{"write_file", "open", "write"}));
  EXPECT_EQ(catalogue.at("fs").permissions.at("deny-write-file").denied_commands,
            std::vector<std::string>{"write_file"});

  // This identifier is a set. It expands to one permission that carries commands and one that
  // carries paths, in that order.
  auto download = host::expand_permission(catalogue, "fs", "allow-download-write-recursive");
  ASSERT_TRUE(download);
  EXPECT_EQ(identifiers(*download), (std::vector<std::string>{"fs:write-all", "fs:scope-download-recursive"}));
  EXPECT_EQ((*download)[0].permission->allowed_commands.size(), 10u);
  // Two patterns are needed to cover the folder itself and what lies beneath it.
  EXPECT_EQ(*(*download)[1].permission->scope_allow,
            (std::vector<json>{{{"path", "$DOWNLOAD"}}, {{"path", "$DOWNLOAD/**"}}}));
  EXPECT_EQ(catalogue.at("fs").permissions.at("scope-app-index").scope_allow->size(), 5u);

  // The default set has three members but expands to four permissions, so a member that is itself
  // a set gets expanded too.
  auto fs_default = host::expand_permission(catalogue, "fs", "default");
  ASSERT_TRUE(fs_default);
  EXPECT_EQ(identifiers(*fs_default),
            (std::vector<std::string>{"fs:create-app-specific-dirs", "fs:read-app-specific-dirs-recursive",
                                      "fs:deny-webview-data-linux", "fs:deny-webview-data-windows"}));
  // None of these brings an allow scope, so the default by itself opens no path.
  for (const auto& [manifest, permission] : *fs_default)
    EXPECT_FALSE(permission->scope_allow) << permission->identifier;

  auto shell_default = host::expand_permission(catalogue, "shell", "default");
  ASSERT_TRUE(shell_default);
  EXPECT_EQ(identifiers(*shell_default), std::vector<std::string>{"shell:allow-open"});

  // The core's default reaches into the modules' own default sets.
  auto core = host::expand_permission(catalogue, "core", "default");
  ASSERT_TRUE(core);
  // Nine members become 88 permissions, the sum of the nine modules' default counts in the table
  // above: 7 + 4 + 5 + 22 + 8 + 1 + 11 + 4 + 26.
  EXPECT_EQ(core->size(), 88u);
  // The path module comes first, so the order is that of the core's member list and not
  // alphabetical.
  EXPECT_EQ(identifiers(*core).front(), "core:path:allow-resolve-directory");

  std::string unknown;
  // An unknown identifier yields no expansion, and the optional last argument receives its full
  // name, manifest included.
  EXPECT_FALSE(host::expand_permission(catalogue, "fs", "allow-nowhere-read", &unknown));
  EXPECT_EQ(unknown, "fs:allow-nowhere-read");
}

TEST(MainWindowGrant, ResolvesToTheGrantedKeysEntriesAndScope) {
  host::PermissionCatalogue catalogue = config::build_permission_catalogue();
  host::ResolvedGrant grant = config::build_main_window_grant(catalogue);
  EXPECT_EQ(grant.allowed.size(), 136u);
  std::size_t entries = 0, single = 0;
  // One value serves for the whole grant: the entries under every key must equal it, and it names
  // "main".
  const host::GrantEntry expected{true, "", {"main"}, {}, std::nullopt};
  for (const auto& [key, list] : grant.allowed) {
    entries += list.size();
    // The comparison adds 1 for a key with exactly one entry and 0 otherwise. With 109 such keys
    // out of 136, the other 27 share the remaining 84 of the 193 entries.
    single += list.size() == 1;
    for (const auto& entry : list) EXPECT_EQ(entry, expected) << key;
  }
  EXPECT_EQ(entries, 193u);
  EXPECT_EQ(single, 109u);
  // A command can have several entries under one key, and they are not merged even though they
  // compare equal.
  const std::pair<const char*, std::size_t> counts[] = {
      {"plugin:dialog|open", 2},  {"plugin:dialog|save", 2},      {"plugin:shell|open", 2},
      {"plugin:fs|mkdir", 6},     {"plugin:fs|exists", 4},        {"plugin:fs|write_file", 4},
      {"plugin:fs|read", 3},      {"plugin:fs|read_file", 3},     {"plugin:fs|stat", 2},
      {"plugin:window|title", 1}, {"plugin:app|host_version", 1}, {"plugin:event|listen", 1}};
  for (const auto& [key, count] : counts) {
    ASSERT_TRUE(grant.allowed.contains(key)) << key;
    EXPECT_EQ(grant.allowed.at(key).size(), count) << key;
  }
  // These must have no key at all; an empty list under the key would fail the test too.
  for (const char* refused : {"plugin:window|set_title", "plugin:shell|execute", "plugin:fs|size",
                              "plugin:webview|print", "plugin:app|app_hide"}) {
    EXPECT_FALSE(grant.allowed.contains(refused)) << refused;
  }
  std::map<std::string, std::size_t> per_plugin;
  // "plugin:" is seven characters long, so the name runs from there to the bar. In
  // "plugin:fs|read" the bar is at 9, which leaves two characters, "fs". The core modules appear
  // without their "core:" prefix, and the counts add up to 136.
  for (const auto& [key, list] : grant.allowed) per_plugin[key.substr(7, key.find('|') - 7)]++;
  EXPECT_EQ(per_plugin, (std::map<std::string, std::size_t>{{"app", 7},
                                                            {"dialog", 3},
                                                            {"event", 4},
                                                            {"fs", 24},
                                                            {"image", 5},
                                                            {"menu", 22},
                                                            {"path", 8},
                                                            {"process", 2},
                                                            {"resources", 1},
                                                            {"shell", 1},
                                                            {"store", 14},
                                                            {"tray", 11},
                                                            {"updater", 4},
                                                            {"webview", 4},
                                                            {"window", 26}}));

  EXPECT_TRUE(grant.denied.empty());
  EXPECT_TRUE(grant.command_scopes.empty());
  EXPECT_FALSE(grant.app_commands_checked);
  // Only the file system has a scope that applies to its commands as a whole.
  ASSERT_EQ(grant.global_scopes.size(), 1u);
  const host::ScopeLists& fs = grant.global_scopes.at("fs");
  auto path = [](const char* p) { return json{{"path", p}}; };
  // The path pairs for the cache and home folders appear twice: the lists are joined in order and
  // repeats stay.
  EXPECT_EQ(fs.allow, (std::vector<json>{path("$APPCACHE"), path("$APPCACHE/**"), path("$APPCACHE"),
                                         path("$APPCACHE/**"), path("$DOWNLOAD"), path("$DOWNLOAD/**"), path("$HOME"),
                                         path("$HOME/**"), path("$HOME"), path("$HOME/**")}));
  EXPECT_TRUE(fs.deny.empty());
}

TEST(MainWindowGrant, AdmitsOnlyLocalCallsFromTheMainWindow) {
  host::PermissionAuthority authority = config::permission_authority();
  // The admitted caller, which the refusals further down vary. It is a window labelled "main"
  // whose page comes from the program's own scheme.
  const host::CallSource main{"main", "main", true, "vellumorix://localhost/workspace/images"};
  EXPECT_TRUE(authority.admits("plugin:fs|read_file", main));
  EXPECT_TRUE(authority.admits("plugin:updater|download_and_install", main));
  EXPECT_FALSE(authority.admits("plugin:window|set_title", main));
  EXPECT_FALSE(authority.admits("plugin:shell|execute", main));
  EXPECT_FALSE(authority.admits("local_ocr_status", main)) << "the program's own commands are not in the grant";
  // Same page and command, but from another window, so the label alone is enough to refuse.
  EXPECT_FALSE(authority.admits("plugin:fs|read_file", {"settings", "settings", true, main.page_url}));
  // The right window is refused when its page is not a local one, even at the port of the
  // development server.
  EXPECT_FALSE(authority.admits("plugin:fs|read_file", {"main", "main", false, "http://localhost:1422/"}));
}

TEST(AppContext, HoldsTheBuildBundleAndSecuritySettings) {
  host::PermissionAuthority authority = config::permission_authority();
  EXPECT_EQ(authority.catalogue().size(), 16u);
  EXPECT_EQ(authority.grant().allowed.size(), 136u);

  host::BuildSettings build = config::build_settings();
  EXPECT_EQ(build.development_url, (host::Url{"http", "localhost", 1422, "/"}));
  EXPECT_EQ(build.frontend_folder, "../dist");
  // Each of these is unset by default, and a single set one would make the whole expression true.
  EXPECT_FALSE(build.before_build_command || build.runner || build.features || build.remove_unused_commands);
  host::BundleSettings bundle = config::bundle_settings();
  EXPECT_TRUE(bundle.active);
  EXPECT_EQ(bundle.targets, "all");
  EXPECT_FALSE(bundle.create_update_packages);
  EXPECT_EQ(bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                    "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(bundle.resources || bundle.external_programs);
  EXPECT_TRUE(bundle.windows.allow_downgrades);
  // Built directly, so this checks the type's default values rather than a configured context.
  host::SecuritySettings security;
  EXPECT_FALSE(security.content_security_policy || security.freeze_prototypes || security.local_file_protocol);
  EXPECT_EQ(security.pattern, "brownfield");

  EXPECT_EQ(config::parse_absolute_url("https://a.example:8443/x/y"), (host::Url{"https", "a.example", 8443, "/x/y"}));
  // In order: no "://", no host, a port that is not a number, no scheme, and a port above 65535.
  for (const char* bad : {"localhost:1422", "http://", "http://host:port/", "://x", "http://h:99999/"}) {
    EXPECT_THROW(config::parse_absolute_url(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace vx
