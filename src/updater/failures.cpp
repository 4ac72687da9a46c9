/*
 * Builds the updater's errors: these functions put a fixed sentence, in some cases with details
 * from the caller, into an Error through fail. The wording and the kind of a failure are therefore
 * settled here and not where it is detected. Apart from one constant text prefix nothing is shared
 * between the functions, so they can be called in any order.
 */
#include "updater/failures.hpp"

namespace vx::updater::failures {

namespace {
// Starts the messages for a check that did not hold or was refused for size; a key or signature
// that cannot be parsed gets an "Invalid ..." text instead.
const std::string kVerifyFailed = "Signature verification of the update package failed: ";
}

Error no_endpoints() { return fail(ErrorKind::InvalidInput, "Updater does not have any endpoints set."); }

Error insecure_endpoint() {
  return fail(ErrorKind::InvalidInput, "The configured updater endpoint must use a secure protocol like `https`.");
}

Error no_valid_release() { return fail("Could not fetch a valid release JSON from the remote"); }

Error unreachable(std::string_view reason) {
  return fail(ErrorKind::Network, "Could not reach the update server: " + std::string(reason));
}

Error no_fallback_platform(std::span<const std::string> targets) {
  std::string names;
  // The separator is part of the opening quote from the second name on, so the targets a and b
  // give "a", "b" between the brackets, and an empty list leaves the brackets empty.
  for (const auto& target : targets) names += (names.empty() ? "\"" : ", \"") + target + "\"";
  return fail("None of the fallback platforms `[" + names + "]` were found in the response `platforms` object");
}

Error missing_url() { return fail("the `url` field was not set on the updater response"); }

Error missing_signature() { return fail("the `signature` field was not set on the updater response"); }

Error insecure_package_url() {
  return fail(ErrorKind::InvalidInput, "The update package URL must use a secure protocol like `https`.");
}

Error invalid_version(std::string_view text, std::string_view why) {
  return fail("Invalid version \"" + std::string(text) + "\": " + std::string(why));
}

Error no_public_key() {
  return fail(ErrorKind::InvalidInput, "No updater public key is set, so no update can be verified");
}

Error invalid_public_key(std::string_view why) {
  return fail(ErrorKind::InvalidInput, "Invalid updater public key: " + std::string(why));
}

Error invalid_signature(std::string_view why) { return fail("Invalid update signature: " + std::string(why)); }

Error key_id_mismatch(std::string_view signed_with, std::string_view trusted) {
  return fail(kVerifyFailed + "it was signed with key " + std::string(signed_with) + ", not with the updater's key " +
              std::string(trusted));
}

Error package_signature_mismatch() {
  return fail(kVerifyFailed + "the package was altered or not signed with the updater's key");
}

Error trusted_comment_mismatch() { return fail(kVerifyFailed + "its trusted comment was altered"); }

// Both numbers are in bytes: the size the caller measured and the limit it compared it with, so
// the text shows why the package was refused.
Error legacy_signature_too_large(std::uint64_t size, std::uint64_t limit) {
  return fail(kVerifyFailed + "the package is " + std::to_string(size) +
              " bytes, and a legacy (not prehashed) signature is only checked for packages of up to " +
              std::to_string(limit) + " bytes; sign it prehashed");
}

Error read_failed(const std::filesystem::path& file, std::string_view cause) {
  return fail(ErrorKind::Io, "Failed to read " + file.string() + ": " + std::string(cause));
}

}  // namespace vx::updater::failures
