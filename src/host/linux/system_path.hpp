#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace vx::host {

// The system takes paths as NUL-terminated strings: a path with a NUL inside would reach it cut
// short and name another file, so such a path is refused before any call.
inline Result<void> refuse_embedded_nul(const std::filesystem::path& path) {
  if (path.native().find('\0') == std::string::npos) return {};
  return fail(ErrorKind::InvalidInput, "the path contains a NUL character");
}

}  // namespace vx::host
