/*
 * Maps the accepted spellings of an OCR provider to one of two canonical names and keeps the
 * choice in a small text file. Reading passes the stored text through the same normalization as
 * other input, so an alias in the file works too, and content that cannot be used falls back to
 * "rapid".
 */
#include "sidecar/state/ocr_provider.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "common/unicode_text.hpp"
#include "host/file_system.hpp"
#include "sidecar/state/engine_paths.hpp"

namespace vx::sidecar {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kAliases{{
    {"onnx", "rapid"},
    {"rapid", "rapid"},
    {"compact", "rapid"},
    {"rapidocr", "rapid"},
    {"onnxruntime", "rapid"},
    {"paddle", "paddle"},
    {"server", "paddle"},
    {"paddleocr", "paddle"},
}};

}  // namespace

Result<std::string> normalize_provider(std::string_view text) {
  // Trimming also takes off the line feed that `write_provider` adds: a stored "paddle\n" is
  // looked up as "paddle".
  std::string key = to_lower_unicode(trim_unicode_whitespace(text));
  for (const auto& [alias, provider] : kAliases) {
    if (key == alias) return std::string(provider);
  }
  return fail(ErrorKind::InvalidInput, "Unsupported OCR provider: " + key);
}

std::string read_provider(const host::AppHandle& app) {
  std::ifstream file(manifests_dir(app) / kProviderFileName, std::ios::binary);
  if (!file) return "rapid";
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad() || !is_valid_utf8(content)) return "rapid";
  auto provider = normalize_provider(content);
  return provider ? *provider : "rapid";
}

Result<void> write_provider(const host::AppHandle& app, std::string_view provider) {
  auto folder = manifests_dir(app);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return os_error(ec).with_context("Failed to create OCR provider manifest directory");
  // The name is written as given, without a look at the aliases: one that is not accepted would
  // later be read back as "rapid".
  auto written = host::write_file_atomically(folder / kProviderFileName, std::string(provider) + "\n");
  if (!written) return written.error().with_context("Failed to write OCR provider manifest");
  return {};
}

}  // namespace vx::sidecar
