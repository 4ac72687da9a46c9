#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx::updater {

// The kind of package the program was installed from. The packaging step records it by
// overwriting a three-letter marker in the program; an unpatched marker means Unknown.
enum class PackageKind { Unknown, Deb, Nsis, Msi };

// "DEB", "NSS" or "MSI"; anything else is Unknown.
PackageKind package_kind_from_marker(std::string_view code);

// The names looked up in a release manifest's "platforms", best first: operating system,
// architecture and package kind ("linux-x86_64-deb"), when the kind is known, then operating
// system and architecture alone ("linux-x86_64").
std::vector<std::string> target_names(std::string_view os, std::string_view arch, PackageKind kind);

// target_names for the operating system and architecture this program was built for.
std::vector<std::string> build_target_names(PackageKind kind);

}  // namespace vx::updater
