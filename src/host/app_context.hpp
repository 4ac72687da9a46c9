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

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowOptions> windows;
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
  RgbaImage default_window_icon;
  std::unique_ptr<AssetSource> assets;
};

}  // namespace vx::host
