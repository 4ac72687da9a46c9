#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace vx::sidecar {

// Unpacks a ".tar.gz" (gzip set) or ".tar" archive with the system tar into ".extract-<root>" beside
// the destination ("/" in the root becomes "-"), checks that the archive held the folder `root` (a
// real folder: a link or a file in its place is refused), and moves that folder into place as the
// destination, replacing what was there. A failure leaves
// the old destination, or none, never a partly replaced one. The archive is left as it was.
Result<void> extract_archive(const std::filesystem::path& archive, const std::string& root,
                             const std::filesystem::path& destination, bool gzip);

}  // namespace vx::sidecar
