#pragma once

#include <string_view>

#include "config/asset_table.hpp"
#include "host/app_context.hpp"

// The built-in configuration: identity, main window, package and icon, assembled into the context
// the host builds the application from.
namespace vx::config {

inline constexpr std::string_view kIdentifier = "com.vellumorix.desktop.beta";

// Builds the context from the built-in values and the embedded asset table. Throws only when a
// built-in text fails to parse, which the start-up treats as fatal.
host::AppContext app_context(EmbeddedAssetTable table);

// The whole work of the context-creation thread.
host::AppContext app_context_thread_body(EmbeddedAssetTable table);

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; throws std::invalid_argument on anything else.
host::SemanticVersion parse_semantic_version(std::string_view text);

// Parses "scheme://host[:port][/path]"; throws std::invalid_argument on anything else.
host::Url parse_absolute_url(std::string_view text);

host::WindowOptions main_window_options();
host::BuildSettings build_settings();
host::BundleSettings bundle_settings();
// The permission catalogue with the main window's grant resolved against it.
host::PermissionAuthority permission_authority();

// The default window icon, 32 x 32; generated from window-icon.rgba at build time.
host::RgbaImage default_window_icon();

}  // namespace vx::config
