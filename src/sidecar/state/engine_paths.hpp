#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "host/app_handle.hpp"

// Where each of the engine's files lives. These only compute paths and query the file system;
// they create nothing. The app data directory is resolved afresh at every call.
namespace vx::sidecar {

using std::filesystem::path;

// The app data directory, or "." when it cannot be resolved.
path engine_data_dir(const host::AppHandle& app);

path downloads_dir(const host::AppHandle& app);
path manifests_dir(const host::AppHandle& app);
path ocr_models_dir(const host::AppHandle& app);
path paddle_model_dir(const host::AppHandle& app, std::string_view folder_name);
path rapid_model_path(const host::AppHandle& app, std::string_view file_name);
path lama_model_path(const host::AppHandle& app);
path paddlex_cache_dir(const host::AppHandle& app);
path hf_cache_dir(const host::AppHandle& app);
path python_runtime_dir(const host::AppHandle& app);
path venv_dir(const host::AppHandle& app);

// The interpreter of the managed runtime inside its folder, and of a venv inside the venv folder.
path runtime_python_path(const path& runtime_dir);
path venv_python_path(const path& venv);

// The OCR server's resource folder: the first of the resource directory's "sidecar", the working
// directory's "sidecar" and the working directory joined with "../sidecar" that holds
// "server.py"; the relative path "sidecar" when none does.
path sidecar_dir(const host::AppHandle& app);
std::optional<path> find_server_dir(std::vector<path> candidates);
path bundled_rapid_model_path(const host::AppHandle& app, std::string_view file_name);

// True when the path's metadata (links followed) can be read and its length is exactly `length`.
bool file_has_size(const path& file, std::uint64_t length);

}  // namespace vx::sidecar
