#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace vx::host {

// Opens a file with the application the system associates with it, or a folder in the file
// manager. The path goes to the system as one argument, never through a shell, and no console
// window appears. Returns once the launch was handed over, not when the application ends; a
// failure carries the system's error text.
Result<void> open_with_default_application(const std::filesystem::path& path);

// Opens an http or https address in the desktop's browser; anything else is refused with the text
// of `web_address_refusal`.
Result<void> open_web_address(const std::string& url);

}  // namespace vx::host
