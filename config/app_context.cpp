/*
 * Assembles the application context from compiled-in constants, the caller's asset table and
 * settings built by neighbouring modules. The context builder calls the smaller builders here for
 * the window, build, bundle and permission parts and moves or copies their results into one object
 * that it returns by value. Version and URL constants pass through the same strict parsers as
 * other text, so a malformed one throws std::invalid_argument while the context is being built. No
 * state is kept between calls.
 */
#include "config/app_context.hpp"

#include <charconv>
#include <stdexcept>

#include "config/asset_provider.hpp"
#include "config/main_window_grant.hpp"
#include "config/permission_catalogue.hpp"
#include "config/updater_settings.hpp"

namespace vx::config {
namespace {

constexpr std::string_view kProductName = "Vellumorix";
// Needs three dotted numbers, since building the context parses it and throws otherwise.
constexpr std::string_view kVersion = "1.0.0";
constexpr std::string_view kAuthors = "Vellumorix";
constexpr std::string_view kDescription = "Vellumorix Desktop Beta - local PowerPoint conversion";
constexpr std::string_view kPackageName = "vellumorix-desktop-beta";
constexpr std::string_view kDevelopmentUrl = "http://localhost:1422/";

// Accepts plain decimal digits filling the whole of `text`: "0" passes, while "01", "1a", an empty
// part and a value beyond 64 bits throw. `whole` serves only the error message.
std::uint64_t parse_number(std::string_view text, std::string_view whole) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  bool leading_zero = text.size() > 1 && text.front() == '0';
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || leading_zero) {
    throw std::invalid_argument("invalid version text: " + std::string(whole));
  }
  return value;
}

}  // namespace

host::SemanticVersion parse_semantic_version(std::string_view text) {
  host::SemanticVersion version;
  std::string_view core = text;
  // The build part is cut off before looking for a dash, because it may hold dashes itself:
  // "1.0.0+a-b" gives build "a-b" and no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
  }
  auto first = core.find('.');
  // A missing first dot carries npos over to `second`, so the one check below covers both dots.
  auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos) throw std::invalid_argument("invalid version text: " + std::string(text));
  version.major = parse_number(core.substr(0, first), text);
  // For "1.20.3" the dots are at 1 and 4, so the length is 4 - 1 - 1 = 2 and the part is "20".
  version.minor = parse_number(core.substr(first + 1, second - first - 1), text);
  version.patch = parse_number(core.substr(second + 1), text);
  return version;
}

host::Url parse_absolute_url(std::string_view text) {
  auto invalid = [&] { return std::invalid_argument("invalid URL: " + std::string(text)); };
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) throw invalid();
  host::Url url;
  url.scheme = std::string(text.substr(0, scheme_end));
  for (char c : url.scheme) {
    // Upper-case letters are refused, not folded.
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) throw invalid();
  }
  std::string_view rest = text.substr(scheme_end + 3);
  auto path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  url.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    std::string_view digits = authority.substr(colon + 1);
    // The 16-bit type sets the range: from_chars reports 65536 as out of range, and the URL is
    // rejected.
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) throw invalid();
    url.port = port;
    authority = authority.substr(0, colon);
  }
  // Checked after the port is removed, so ":80" with no host fails too.
  if (authority.empty()) throw invalid();
  url.host = std::string(authority);
  return url;
}

host::BuildSettings build_settings() {
  host::BuildSettings build;
  build.development_url = parse_absolute_url(kDevelopmentUrl);
  build.frontend_folder = "../dist";
  return build;
}

host::BundleSettings bundle_settings() {
  host::BundleSettings bundle;
  bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  return bundle;
}

host::PermissionAuthority permission_authority() {
  host::PermissionCatalogue catalogue = build_permission_catalogue();
  // The grant must be built before the catalogue is moved from in the return statement.
  host::ResolvedGrant grant = build_main_window_grant(catalogue);
  return host::PermissionAuthority(std::move(catalogue), std::move(grant));
}

host::WindowOptions main_window_options() {
  host::WindowOptions window;
  window.label = "main";
  window.url = "index.html";
  window.width = 1200;
  window.height = 800;
  window.min_width = 900;
  window.min_height = 600;
  window.title = "Vellumorix";
  return window;
}

host::AppContext app_context(EmbeddedAssetTable table) {
  host::AppContext context;
  context.config.product_name = std::string(kProductName);
  context.config.version = std::string(kVersion);
  context.config.identifier = std::string(kIdentifier);
  context.config.windows.push_back(main_window_options());
  context.config.build = build_settings();
  context.config.bundle = bundle_settings();
  // The updater is the only plugin with settings of its own; the others run with their defaults.
  context.config.plugin_settings = nlohmann::json{{"updater", updater_plugin_settings()}};
  context.assets = std::make_unique<AssetProvider>(table);
  context.package = host::PackageDescription{std::string(kProductName), parse_semantic_version(kVersion), kAuthors,
                                             kDescription, kPackageName};
  context.default_window_icon = default_window_icon();
  // Held as shared and const, so holders of the pointer see one authority that they cannot alter
  // through it.
  context.permissions = std::make_shared<const host::PermissionAuthority>(permission_authority());
  return context;
}

// Calls straight through on the caller's thread and starts none itself.
host::AppContext app_context_thread_body(EmbeddedAssetTable table) { return app_context(table); }

}  // namespace vx::config
