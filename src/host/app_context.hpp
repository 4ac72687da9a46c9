#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets.hpp"
#include "host/permissions.hpp"

// What the host builds the application from. The built-in configuration fills these records in;
// the host only reads them.
namespace vx::host {

// The options of one window under their configuration roles; sizes in logical pixels.
struct WindowOptions {
  std::string label;
  bool create = true;
  std::string url;  // an application path served from the asset table
  bool drag_drop_enabled = true;
  bool center = false;
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
};

// An absolute URL taken apart.
struct Url {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;
  friend bool operator==(const Url&, const Url&) = default;
};

// Where the front end lives while the program is developed and built. The running program takes
// its pages from the embedded asset table, never from either place.
struct BuildSettings {
  Url development_url;
  std::string frontend_folder;
  std::optional<std::string> before_development_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::string> runner;
  std::optional<std::vector<std::string>> features;
  bool remove_unused_commands = false;
  std::vector<std::string> additional_watch_folders;
};

struct WindowsBundleSettings {
  // How a missing web view runtime is installed.
  std::string webview_runtime_install = "download-bootstrapper-silently";
  bool allow_downgrades = true;
  std::optional<std::string> digest_algorithm;
  std::optional<std::string> certificate_thumbprint;
  std::optional<std::string> timestamp_url;
  bool time_stamp_protocol = false;
  std::optional<std::string> sign_command;
  std::optional<nlohmann::json> msi_settings;
  std::optional<nlohmann::json> nsis_settings;
};

// How the packaging step packages the program. Other platforms use the packaging tool's defaults.
struct BundleSettings {
  bool active = true;
  std::string targets = "all";
  bool create_update_packages = false;
  std::vector<std::string> icons;
  std::optional<std::vector<std::string>> resources;
  std::optional<std::vector<std::string>> external_programs;
  std::optional<nlohmann::json> file_associations;
  std::optional<std::string> publisher, homepage, copyright, license, license_file, category;
  std::optional<std::string> short_description, long_description;
  bool use_local_tools_folder = false;
  WindowsBundleSettings windows;
};

// How the pages in the web view are protected.
struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> development_content_security_policy;
  bool freeze_prototypes = false;
  bool keep_asset_policies_unchanged = false;
  bool local_file_protocol = false;
  std::vector<std::string> local_file_protocol_scope;
  // "brownfield": the page reaches the bridge directly, through no isolating page.
  std::string pattern = "brownfield";
  std::vector<nlohmann::json> inline_capabilities;
  std::optional<nlohmann::json> extra_headers;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowOptions> windows;
  SecuritySettings security;
  bool global_script_interface = false;
  bool macos_private_interfaces = false;
  bool gtk_application_id_from_identifier = false;
  BuildSettings build;
  BundleSettings bundle;
  // Plugin name to its settings; plugins without an entry run with their defaults.
  nlohmann::json plugin_settings;
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct PackageDescription {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// Borrowed RGBA pixels, 8 bits a channel, top row first.
struct RgbaImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The finished application context: everything the web-view host builds the application from.
// It holds nothing tied to the thread that built it.
struct AppContext {
  AppConfiguration config;
  PackageDescription package;
  // The window icon comes from `default_window_icon` unless the application names one.
  std::optional<RgbaImage> application_icon;
  RgbaImage default_window_icon;
  // Checked on every plugin call; never changes once built.
  std::shared_ptr<const PermissionAuthority> permissions = std::make_shared<PermissionAuthority>();
  std::unique_ptr<AssetSource> assets;
};

}  // namespace vx::host
