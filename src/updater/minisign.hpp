#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

// Verification of minisign signatures (Ed25519), the form update packages are signed in.
namespace vx::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;
using Sha256 = std::array<std::uint8_t, 32>;

struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, 32> key{};
};

// "Ed": the signature covers the file itself. "ED": it covers the file's BLAKE2b-512 digest.
enum class Algorithm { Legacy, Prehashed };

struct Signature {
  Algorithm algorithm = Algorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// A legacy signature needs the whole file in memory, so it is checked only for files up to this
// size; larger packages must be signed prehashed (minisign's default).
inline constexpr std::uint64_t kLegacySizeLimit = 128ull << 20;

// The updater's key setting: standard base64 of a minisign public key file, that is an
// "untrusted comment: " line naming the key, then the line with the base64 key itself.
Result<PublicKey> parse_public_key(std::string_view setting);

// A manifest's "signature": standard base64 of a minisign signature file (untrusted comment,
// signature line, trusted comment, global signature).
Result<Signature> parse_signature(std::string_view encoded);

// Checks the file on disk against the signature and key: key id, the file's signature (prehashed
// files are read in chunks, never whole), then the trusted comment's signature. Gives the SHA-256
// of the very bytes that were verified, computed in the same read, so that whoever installs the
// file later can tell whether what it installs is still what was verified.
// `legacy_size_limit` exists for tests; callers keep the default.
Result<Sha256> verify_file(const std::filesystem::path& file, const Signature& signature, const PublicKey& key,
                           std::uint64_t legacy_size_limit = kLegacySizeLimit);

// The whole check of a downloaded package: the key setting (empty: no key is configured), the
// manifest's signature text, then verify_file.
Result<Sha256> verify_update_package(const std::filesystem::path& package, std::string_view signature_base64,
                                     std::string_view pubkey_setting,
                                     std::uint64_t legacy_size_limit = kLegacySizeLimit);

// A digest as sha256sum prints it: 64 lower-case hex digits.
std::string sha256_text(const Sha256& digest);

// A key id as minisign prints it: 16 upper-case hex digits of the little-endian number.
std::string key_id_text(const KeyId& id);

}  // namespace vx::updater::minisign
