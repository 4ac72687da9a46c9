#pragma once

#include <cstdint>
#include <string_view>

// Everything about the managed Python runtime that differs between platforms, in one place: a port
// to another platform adds a platform_profile_<platform>.cpp that picks its profile, and nothing
// else.
namespace vx::sidecar {

struct PlatformProfile {
  // URL path of the python-build-standalone release asset, sent as written ("%2B" included).
  std::string_view runtime_archive_path;
  // Exact byte length of that archive; 0 when it is not known, which turns the size check off.
  std::uint64_t runtime_archive_size;
  // The interpreter inside the runtime folder, and inside a venv, as '/'-separated relative paths.
  std::string_view runtime_python;
  std::string_view venv_python;
};

inline constexpr PlatformProfile kWindowsProfile{
    "/astral-sh/python-build-standalone/releases/download/20260414/"
    "cpython-3.12.13%2B20260414-x86_64-pc-windows-msvc-install_only_stripped.tar.gz",
    21'843'913,
    "python.exe",
    "Scripts/python.exe",
};

// CPython's own layout on Linux. The archive's byte length is not recorded yet, so its size is
// not checked.
inline constexpr PlatformProfile kLinuxProfile{
    "/astral-sh/python-build-standalone/releases/download/20260414/"
    "cpython-3.12.13%2B20260414-x86_64-unknown-linux-gnu-install_only_stripped.tar.gz",
    0,
    "bin/python3",
    "bin/python",
};

// The profile of the platform this program is built for.
const PlatformProfile& platform_profile();

}  // namespace vx::sidecar
