/*
 * Turns an error code into text, worded by the operating system for system and generic codes.
 */
#include "sidecar/fs_error.hpp"

#include "host/platform_paths.hpp"

namespace vx::sidecar {

std::string fs_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return host::os_error_text(error.value());
  }
  return error.message();
}

}  // namespace vx::sidecar
