#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "host/app_handle.hpp"

// The chosen OCR provider, "rapid" or "paddle", stored in manifests/"ocr-provider.txt". There is
// no copy in memory: every reader reads the file again.
namespace vx::sidecar {

inline constexpr const char* kProviderFileName = "ocr-provider.txt";

// The canonical provider for an accepted alias (after trimming and lower-casing), else
// "Unsupported OCR provider: " and the trimmed, lower-cased input.
Result<std::string> normalize_provider(std::string_view text);

// The stored provider, or "rapid" when the file is missing, unreadable, not UTF-8 or no alias.
std::string read_provider(const host::AppHandle& app);

// Stores a canonical provider as its name and one line feed.
Result<void> write_provider(const host::AppHandle& app, std::string_view provider);

}  // namespace vx::sidecar
