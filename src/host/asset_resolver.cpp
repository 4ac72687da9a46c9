/*
 * Turns a request path into a file from the asset table with its media type. The path is first
 * normalised to a key, then a fixed list of candidate keys is tried in order, and the first that
 * loads is served. The media type comes from the candidate that loaded, not from the path
 * requested, so "/about" served from "/about.html" is sent as HTML.
 */
#include "host/asset_resolver.hpp"

#include <array>
#include <utility>

#include "common/percent_decode.hpp"
#include "common/unicode_text.hpp"

namespace vx::host {

std::string asset_key_for_path(std::string_view request_path) {
  std::string_view path = request_path;
  if (path.ends_with('/')) path.remove_suffix(1);
  // Decoding comes before splitting, so an encoded slash separates too: "/a%2Fb/" becomes "/a/b".
  std::string decoded = to_utf8_lossy(percent_decode(path));
  if (decoded.empty()) decoded = "index.html";
  std::string key;
  std::size_t start = 0;
  // The bound includes the size itself; after the last component start is size + 1, which ends the
  // loop.
  while (start <= decoded.size()) {
    std::size_t end = decoded.find_first_of("/\\", start);
    if (end == std::string::npos) end = decoded.size();
    std::string_view component(decoded.data() + start, end - start);
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    start = end + 1;
  }
  // A path of separators alone, such as "//", leaves no component and gives "/".
  return key.empty() ? "/" : key;
}

std::optional<ServedAsset> resolve_asset(const AssetSource& assets, std::string_view request_path) {
  std::string key = asset_key_for_path(request_path);
  const std::array<std::string, 4> candidates = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const std::string& candidate : candidates) {
    // A stream that fails to decode gives nothing, just like an absent key, so the search moves on
    // to the next candidate.
    if (auto bytes = assets.load(candidate)) {
      return ServedAsset{candidate, std::move(*bytes), media_type_for_key(candidate)};
    }
  }
  return std::nullopt;
}

std::string media_type_for_key(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".bmp", "image/bmp"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain; charset=utf-8"},
      {".bcmap", "application/octet-stream"},
  };
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  // The dot must lie in the last component: "/v1.2/readme" has no extension and gets the general
  // binary type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(key.substr(dot));
    // Lowers a copy of the extension, so "/A.PNG" matches ".png" while the key keeps its case.
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const auto& [suffix, type] : types) {
      if (ext == suffix) return std::string(type);
    }
  }
  return "application/octet-stream";
}

}  // namespace vx::host
