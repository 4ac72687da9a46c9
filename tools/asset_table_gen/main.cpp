// Build tool: turns the front end's distribution folder into a C++ source holding the embedded
// asset table (Brotli streams, identical files stored once, sorted by key) and the script hashes
// of the content-security policy, and the window icon into a source of its own, so that the
// configuration builds without the front end.
//
//   asset_table_gen assets <dist-dir> <output.cpp>
//   asset_table_gen icon <window-icon.rgba> <output.cpp>
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string brotli_compress(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string sha256_source_expression(const std::string& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

void write_bytes(std::ostream& out, const std::string& bytes) {
  static const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out << "0x" << hex[b >> 4] << hex[b & 15] << ',';
    if (i % 24 == 23) out << '\n';
  }
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool is_script(const std::string& key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

// The keys the page names in src="..." and href="..." attributes, in the order it names them.
std::vector<std::string> keys_named_by_page(const std::string& page) {
  auto attribute_ends_at = [&page](std::size_t at, std::string_view name) {
    return at > name.size() && std::string_view(page).substr(at - name.size(), name.size()) == name &&
           std::isspace(static_cast<unsigned char>(page[at - name.size() - 1]));
  };
  std::vector<std::string> keys;
  for (auto at = page.find("=\""); at != std::string::npos; at = page.find("=\"", at + 1)) {
    if (!attribute_ends_at(at, "src") && !attribute_ends_at(at, "href")) continue;
    auto end = page.find('"', at + 2);
    if (end == std::string::npos) break;
    keys.push_back(page.substr(at + 2, end - at - 2));
  }
  return keys;
}

// The script files in the order their hashes are listed: the scripts the page loads itself (the
// application's bundle), then the other scripts of the bundle's folder (modules it imports, such as
// its stubs), then every other script (the PDF renderer and its worker); by key within each group.
std::vector<std::string> scripts_in_hash_order(const std::map<std::string, std::string>& files) {
  const std::vector<std::string> named = keys_named_by_page(files.at("/index.html"));
  auto group = [&named](const std::string& key) {
    if (std::ranges::find(named, key) != named.end()) return 0;
    return key.starts_with("/assets/") ? 1 : 2;
  };
  auto position = [&named](const std::string& key) { return std::ranges::find(named, key) - named.begin(); };
  std::vector<std::string> scripts;
  for (const auto& [key, content] : files) {
    if (is_script(key)) scripts.push_back(key);
  }
  std::ranges::stable_sort(scripts, [&](const std::string& a, const std::string& b) {
    if (group(a) != group(b)) return group(a) < group(b);
    return group(a) == 0 && position(a) < position(b);
  });
  return scripts;
}

std::string asset_table_source(const fs::path& dist) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  std::map<std::string, std::string> files;  // key -> content, sorted by key
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    files["/" + fs::relative(entry.path(), dist).generic_string()] = read_file(entry.path());
  }
  if (!files.contains("/index.html")) throw std::runtime_error("the distribution folder has no index.html");

  std::ostringstream out;
  out << "// Generated at build time from the front end's distribution folder. Do not edit.\n"
      << "#include <cstdint>\n#include \"config/asset_table.hpp\"\n\nnamespace vx::config {\nnamespace {\n\n";
  std::map<std::string, std::size_t> stream_of_content;
  std::vector<std::size_t> stream_sizes;  // by stream index
  std::vector<std::pair<std::string, std::size_t>> assets;
  for (const auto& [key, content] : files) {
    auto [it, fresh] = stream_of_content.try_emplace(content, stream_of_content.size());
    if (fresh) {
      std::string stream = brotli_compress(content);
      stream_sizes.push_back(stream.size());
      out << "const std::uint8_t stream_" << it->second << "[] = {\n";
      write_bytes(out, stream);
      out << "};\n\n";
    }
    assets.emplace_back(key, it->second);
  }
  out << "const host::EmbeddedAsset assets[] = {\n";
  for (const auto& [key, stream] : assets) {
    out << "  {" << cpp_string(key) << ", stream_" << stream << ", " << stream_sizes[stream] << "},\n";
  }
  out << "};\n\nconst host::CspHashEntry script_hashes[] = {\n";
  const std::vector<std::string> scripts = scripts_in_hash_order(files);
  const std::size_t script_count = scripts.size();
  for (const std::string& key : scripts) {
    out << "  {host::CspHashEntry::Kind::Script, " << cpp_string(sha256_source_expression(files.at(key))) << "},\n";
  }
  if (script_count == 0) out << "  {host::CspHashEntry::Kind::Script, \"\"},\n";
  out << "};\n\n}  // namespace\n\n"
      << "EmbeddedAssetTable embedded_asset_table() {\n"
      << "  return {std::span<const host::EmbeddedAsset>(assets), std::span<const host::CspHashEntry>(script_hashes, "
      << script_count << ")};\n}\n\n"
      << "}  // namespace vx::config\n";
  return out.str();
}

std::string window_icon_source(const fs::path& rgba) {
  std::string icon = read_file(rgba);
  if (icon.size() != std::size_t{32} * 32 * 4) throw std::runtime_error("the window icon must be 32 x 32 RGBA");
  std::ostringstream out;
  out << "// Generated at build time from the window icon's RGBA pixels. Do not edit.\n"
      << "#include <cstdint>\n#include \"config/app_context.hpp\"\n\nnamespace vx::config {\nnamespace {\n\n"
      << "const std::uint8_t window_icon[] = {\n";
  write_bytes(out, icon);
  out << "};\n\n}  // namespace\n\n"
      << "host::RgbaImage default_window_icon() { return {std::span<const std::uint8_t>(window_icon), 32, 32}; }\n\n"
      << "}  // namespace vx::config\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[1] : "";
  if (mode != "assets" && mode != "icon") {
    std::cerr << "usage: asset_table_gen assets <dist-dir> <output.cpp>\n"
                 "       asset_table_gen icon <window-icon.rgba> <output.cpp>\n";
    return 2;
  }
  try {
    std::string text = mode == "assets" ? asset_table_source(argv[2]) : window_icon_source(argv[2]);
    fs::path output = argv[3];
    // Rewrite only on change, so an unchanged front end does not recompile the table.
    if (!fs::exists(output) || read_file(output) != text) {
      std::ofstream(output, std::ios::binary) << text;
    }
  } catch (const std::exception& e) {
    std::cerr << "asset_table_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
