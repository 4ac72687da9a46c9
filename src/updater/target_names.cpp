/*
 * Turns the marker recorded at packaging into a package kind, and that kind with the operating
 * system and architecture into the manifest keys to try, the most specific first.
 */
#include "updater/target_names.hpp"

namespace vx::updater {
namespace {

std::string_view kind_name(PackageKind kind) {
  switch (kind) {
    case PackageKind::Deb: return "deb";
    case PackageKind::Nsis: return "nsis";
    case PackageKind::Msi: return "msi";
    // target_names leaves Unknown out before asking for a name, so the empty result below never
    // ends up as a dangling "-" in a key.
    case PackageKind::Unknown: break;
  }
  return {};
}

}  // namespace

PackageKind package_kind_from_marker(std::string_view code) {
  if (code == "DEB") return PackageKind::Deb;
  if (code == "NSS") return PackageKind::Nsis;
  if (code == "MSI") return PackageKind::Msi;
  return PackageKind::Unknown;
}

std::vector<std::string> target_names(std::string_view os, std::string_view arch, PackageKind kind) {
  std::string base = std::string(os) + "-" + std::string(arch);
  std::vector<std::string> names;
  if (kind != PackageKind::Unknown) names.push_back(base + "-" + std::string(kind_name(kind)));
  names.push_back(base);
  return names;
}

// The build names the operating system and architecture (see this module's CMakeLists.txt).
std::vector<std::string> build_target_names(PackageKind kind) {
  return target_names(VX_UPDATER_TARGET_OS, VX_UPDATER_TARGET_ARCH, kind);
}

}  // namespace vx::updater
