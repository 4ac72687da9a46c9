/*
 * Checks the embedded front end against the build directory it was made from, and the rules that
 * pick the embedded file for a request path. Expected contents and hashes are read from
 * VX_FRONTEND_DIST when the tests run, so most of them follow whatever the build produced. One
 * constant provider over the embedded table serves the tests, which only read from it. The
 * resolver tests then follow a path through its three steps: turning it into a key, finding the
 * file or falling back to the page, and naming the media type.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "config/asset_provider.hpp"
#include "host/asset_resolver.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The built front end that the table was generated from, key -> bytes.
std::map<std::string, std::vector<std::uint8_t>> built_files() {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(VX_FRONTEND_DIST)) {
    if (entry.is_regular_file()) {
      // Keys have a leading slash and forward slashes on every platform, so assets/a.js below the
      // build directory becomes "/assets/a.js".
      files["/" + fs::relative(entry.path(), VX_FRONTEND_DIST).generic_string()] = read_bytes(entry.path());
    }
  }
  return files;
}

// Part of the bundle's file name is made by the build, so it is found by its fixed start and end.
// Gives the first match in key order, or an empty string when there is none.
std::string script_bundle_key() {
  for (const auto& [key, bytes] : built_files()) {
    if (key.starts_with("/assets/index-") && key.ends_with(".js")) return key;
  }
  return {};
}

std::string sha256_expression(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

const config::AssetProvider provider(config::embedded_asset_table());

TEST(EmbeddedAssets, EveryBuiltFileIsServedByteForByte) {
  auto files = built_files();
  // Equal counts make the loop below work both ways: once each built file is found under its own
  // key, no entry is left over that the build does not have.
  ASSERT_EQ(provider.entries().size(), files.size());
  for (const auto& required :
       {"/index.html", "/pdf.min.mjs", "/pdf.worker.min.mjs", "/brand-logo.png", "/brand-logo-dark.png"}) {
    EXPECT_TRUE(files.contains(required)) << required;
  }
  for (const auto& [key, bytes] : files) {
    auto loaded = provider.load(key);
    ASSERT_TRUE(loaded.has_value()) << key;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole files; the key is enough
    // to find the culprit.
    EXPECT_TRUE(*loaded == bytes) << key;
  }
}

TEST(EmbeddedAssets, IdenticalFilesShareOneStoredStream) {
  const host::EmbeddedAsset* light = nullptr;
  const host::EmbeddedAsset* dark = nullptr;
  for (const auto& entry : provider.entries()) {
    if (entry.key == "/brand-logo.png") light = &entry;
    if (entry.key == "/brand-logo-dark.png") dark = &entry;
  }
  ASSERT_TRUE(light && dark);
  // This compares the stream pointers and not the bytes, which is what shows that the data is
  // stored once.
  EXPECT_EQ(light->stream, dark->stream);
  EXPECT_EQ(provider.load("/brand-logo.png"), provider.load("/brand-logo-dark.png"));
}

TEST(EmbeddedAssets, LookupIsExact) {
  EXPECT_FALSE(provider.load("index.html"));
  EXPECT_FALSE(provider.load("/Index.html"));
  EXPECT_FALSE(provider.load("/index.html/"));
  EXPECT_TRUE(provider.load("/index.html"));
}

// A stream that cannot be unpacked in full gives an empty result, not the part that could be read.
TEST(EmbeddedAssets, DamagedOrTruncatedStreamsGiveNothing) {
  const host::EmbeddedAsset& page = *std::find_if(provider.entries().begin(), provider.entries().end(),
                                                  [](const auto& e) { return e.key == "/index.html"; });
  std::vector<std::uint8_t> garbage(page.stream, page.stream + page.stream_size);
  // Flipping bits with a non-zero mask changes each byte. It is done on a copy because the
  // embedded stream is constant.
  for (auto& b : garbage) b ^= 0x5a;
  // The second entry keeps genuine bytes but claims half their number, so its stream breaks off in
  // the middle.
  const host::EmbeddedAsset damaged[] = {{"/a.html", garbage.data(), garbage.size()},
                                         {"/b.html", page.stream, page.stream_size / 2}};
  const config::AssetProvider broken({damaged, {}});
  EXPECT_FALSE(broken.load("/a.html"));
  EXPECT_FALSE(broken.load("/b.html"));
}

bool is_script(const std::string& key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

TEST(EmbeddedAssets, ScriptHashesNameEveryScriptInTheirOrder) {
  auto files = built_files();
  // By role: the application's bundle, the stub module it imports outside a browser (when the build
  // has one), the PDF renderer, its worker.
  std::vector<std::string> keys = {script_bundle_key()};
  for (const auto& [key, bytes] : files) {
    if (key.starts_with("/assets/__vite-browser-external-") && key.ends_with(".js")) keys.push_back(key);
  }
  keys.insert(keys.end(), {"/pdf.min.mjs", "/pdf.worker.min.mjs"});
  std::vector<std::string> scripts;
  for (const auto& [key, bytes] : files) {
    if (is_script(key)) scripts.push_back(key);
  }
  // The scripts come out of the map in key order, while keys must stay in role order for the hash
  // check, so a sorted copy is compared. A script without a role stops the test here, as does a
  // missing bundle, before files.at could throw for an unknown key.
  auto sorted_keys = keys;
  std::ranges::sort(sorted_keys);
  ASSERT_EQ(sorted_keys, scripts) << "every script of the build has its role";

  std::vector<std::string> expected;
  for (const std::string& key : keys) expected.push_back(sha256_expression(files.at(key)));
  // A path that names no file is answered with the page, so it has to carry the same hashes as
  // "/index.html".
  for (const char* page : {"/index.html", "/anything"}) {
    std::vector<std::string> texts;
    for (const auto& entry : provider.hashes_for_page(page)) {
      EXPECT_EQ(entry.kind, host::CspHashEntry::Kind::Script);
      EXPECT_EQ(entry.text.size(), 53u);
      texts.emplace_back(entry.text);
    }
    EXPECT_EQ(texts, expected) << page;
  }
}

// Empty and "." segments and a trailing slash drop out, and backslashes count as slashes. ".." is
// kept as it stands, not resolved. Percent escapes are decoded, including an escaped slash; an
// incomplete one such as "%2" stays as text, and a byte that is not valid UTF-8 becomes the
// replacement character U+FFFD.
TEST(AssetResolver, RequestPathsBecomeKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/history/", "/history"},
      {"/a/./b//c", "/a/b/c"},
      {"\\assets\\x.js", "/assets/x.js"},
      {"/a/../b", "/a/../b"},
      {"/brand%2Dlogo.png", "/brand-logo.png"},
      {"/%E4%B8%AD.png", "/\xE4\xB8\xAD.png"},
      {"/%FF.png", "/\xEF\xBF\xBD.png"},
      {"/%2", "/%2"},
      {"/a%2Fb", "/a/b"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(host::asset_key_for_path(path), key) << path;
}

// The fallback covers front-end routes and misspelt files alike: "/missing-picture.png" is
// answered with HTML and its type, because the type follows the served key and not the requested
// path. Letter case counts, so "/Brand-Logo.png" is a miss.
TEST(AssetResolver, EveryPathThatNamesNoFileServesThePage) {
  const std::string bundle = script_bundle_key();
  ASSERT_FALSE(bundle.empty());
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/workspace/images", "/index.html", "text/html; charset=utf-8"},
      {"/workspace/pdf", "/index.html", "text/html; charset=utf-8"},
      {"/history", "/index.html", "text/html; charset=utf-8"},
      {"/settings/", "/index.html", "text/html; charset=utf-8"},
      {"/missing-picture.png", "/index.html", "text/html; charset=utf-8"},
      {"/Brand-Logo.png", "/index.html", "text/html; charset=utf-8"},
      {"/brand%2Dlogo.png", "/brand-logo.png", "image/png"},
      {"/pdf.worker.min.mjs", "/pdf.worker.min.mjs", "text/javascript; charset=utf-8"},
      {bundle, bundle, "text/javascript; charset=utf-8"},
  };
  for (const auto& [path, key, type] : cases) {
    auto served = host::resolve_asset(provider, path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->key, key) << path;
    EXPECT_EQ(served->media_type, type) << path;
    EXPECT_EQ(served->bytes, *provider.load(key)) << path;
  }
  // With an empty table there is no page to fall back to, so nothing is served.
  EXPECT_FALSE(host::resolve_asset(config::AssetProvider({}), "/"));
}

// The extension is matched in any letter case, and a dot in a folder name does not start one:
// "/dir.v2/file" has no extension and gets the general binary type.
TEST(AssetResolver, MediaTypesFollowTheServedFile) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/assets/index-x.css", "text/css; charset=utf-8"},
      {"/a.JPG", "image/jpeg"},
      {"/a.webp", "image/webp"},
      {"/a.wasm", "application/wasm"},
      {"/dir.v2/file", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(host::media_type_for_key(key), type) << key;
}

}  // namespace
}  // namespace vx
