#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

// Every failure the updater reports, made in one place. The settings screen shows these texts
// after "Failed to check updates: " or "Failed to update: ", and reads one of them
// (no_valid_release) as "no release is published yet".
namespace vx::updater::failures {

Error no_endpoints();
Error insecure_endpoint();
// The endpoint answered, but not with a usable release manifest.
Error no_valid_release();
// The endpoint could not be reached at all (network, proxy or TLS failure); never reads as
// no_valid_release, so the screen reports a failed check instead of "nothing published".
Error unreachable(std::string_view reason);

Error no_fallback_platform(std::span<const std::string> targets);
Error missing_url();
Error missing_signature();
Error insecure_package_url();

Error invalid_version(std::string_view text, std::string_view why);

Error no_public_key();
Error invalid_public_key(std::string_view why);
Error invalid_signature(std::string_view why);
Error key_id_mismatch(std::string_view signed_with, std::string_view trusted);
Error package_signature_mismatch();
Error trusted_comment_mismatch();
Error legacy_signature_too_large(std::uint64_t size, std::uint64_t limit);
Error read_failed(const std::filesystem::path& file, std::string_view cause);

}  // namespace vx::updater::failures
