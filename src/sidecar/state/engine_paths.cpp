/*
 * Builds the engine's file locations by joining fixed names onto the app data directory, and
 * answers a few questions about what is on disk. The folder functions chain, so a change to one
 * moves everything below it. Bundled models take another route, through the server folder, which
 * is found by looking for its script. File system errors end in a false or a fallback path rather
 * than an error for the caller.
 */
#include "sidecar/state/engine_paths.hpp"

#include <system_error>

#include "sidecar/support/platform_profile.hpp"

namespace vx::sidecar {
namespace {

// Used under both the data directory and the server folder, so a model file has the same relative
// place in either.
constexpr std::string_view kRapidModelFolder = "rapid-ppocrv5-mobile";
// Part of the runtime's path: another value here points to a different folder and leaves the
// former one where it is.
constexpr std::string_view kRuntimeFolder = "3.12.13-20260414";

// Whether the path's metadata can be read, links followed.
bool metadata_readable(const path& p) {
  std::error_code ec;
  auto status = std::filesystem::status(p, ec);
  return !ec && std::filesystem::exists(status);
}

}  // namespace

path engine_data_dir(const host::AppHandle& app) {
  auto dir = app.app_data_dir();
  return dir ? *dir : path(".");
}

path downloads_dir(const host::AppHandle& app) { return engine_data_dir(app) / "downloads"; }

path manifests_dir(const host::AppHandle& app) { return engine_data_dir(app) / "manifests"; }

path ocr_models_dir(const host::AppHandle& app) { return engine_data_dir(app) / "models" / "ocr"; }

path paddle_model_dir(const host::AppHandle& app, std::string_view folder_name) {
  // `folder_name` has to be relative, since joining an absolute path would discard the models
  // folder.
  return ocr_models_dir(app) / folder_name;
}

path rapid_model_path(const host::AppHandle& app, std::string_view file_name) {
  return ocr_models_dir(app) / kRapidModelFolder / file_name;
}

path lama_model_path(const host::AppHandle& app) { return engine_data_dir(app) / "models" / "big-lama.pt"; }

path paddlex_cache_dir(const host::AppHandle& app) { return engine_data_dir(app) / "paddlex-cache"; }

path hf_cache_dir(const host::AppHandle& app) { return engine_data_dir(app) / "hf-cache"; }

path python_runtime_dir(const host::AppHandle& app) { return engine_data_dir(app) / "python-runtime" / kRuntimeFolder; }

path venv_dir(const host::AppHandle& app) { return engine_data_dir(app) / "ocr-venv"; }

path runtime_python_path(const path& runtime_dir) {
  // The profile's path gets the platform's own separators before it is joined.
  return runtime_dir / path(platform_profile().runtime_python).make_preferred();
}

path venv_python_path(const path& venv) { return venv / path(platform_profile().venv_python).make_preferred(); }

std::optional<path> find_server_dir(std::vector<path> candidates) {
  for (auto& candidate : candidates) {
    // Presence is all that counts: even a folder named "server.py" selects its candidate.
    if (metadata_readable(candidate / "server.py")) return std::move(candidate);
  }
  return std::nullopt;
}

path sidecar_dir(const host::AppHandle& app) {
  std::vector<path> candidates;
  if (auto resources = app.resource_dir()) candidates.push_back(*resources / "sidecar");
  std::error_code ec;
  path cwd = std::filesystem::current_path(ec);
  // Without a working directory, only the resource candidate, if there is one, is searched.
  if (!ec) {
    candidates.push_back(cwd / "sidecar");
    candidates.push_back(cwd / "../sidecar");
  }
  return find_server_dir(std::move(candidates)).value_or(path("sidecar"));
}

path bundled_rapid_model_path(const host::AppHandle& app, std::string_view file_name) {
  return sidecar_dir(app) / "models" / kRapidModelFolder / file_name;
}

bool file_has_size(const path& file, std::uint64_t length) {
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  // On failure `file_size` gives the largest value of its type, so `ec` is tested before the
  // length counts.
  return !ec && size == length;
}

}  // namespace vx::sidecar
