/*
 * Parses a base64-wrapped public key and signature and checks a file against them with libsodium.
 * verify_update_package is the whole path: both parsers run first, so a malformed key or signature
 * is reported before the file is opened, and verify_file does the rest. It compares key ids, then
 * checks the file's signature, then the one over the trusted comment, and returns a digest only if
 * all three hold. The parsers initialise libsodium; verify_file does not do so itself.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "updater/failures.hpp"

namespace vx::updater::minisign {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Two bytes of algorithm, eight of key id, then the key: 42 bytes in all. A signature blob has the
// same start and 64 bytes of signature, 74 in all.
constexpr std::size_t kKeyBlobSize = 2 + 8 + 32;
constexpr std::size_t kSignatureBlobSize = 2 + 8 + 64;
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

bool sodium_ready() {
  // sodium_init gives 0 the first time, 1 when it was already done and a negative number on
  // failure; the static keeps the result for later calls.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict standard base64: padding required, no blanks, nothing after the last group.
std::optional<std::string> decode_base64(std::string_view text) {
  // Room for every full group of four characters plus one spare group: 8 characters reserve 9
  // bytes and decode to at most 6. The real length is set after decoding.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // The null before &length means that no character is skipped, and the null after it makes
  // decoding fail if any text is left over.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a key or signature file, without line ends and without trailing empty lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the decoded string must outlive them. Empty lines in the
  // middle are kept and count towards the line totals the parsers require.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

template <std::size_t N>
void copy_bytes(std::string_view from, std::array<std::uint8_t, N>& to) {
  // Reads exactly N bytes without a check, so callers verify the blob's size first.
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

bool ed25519_verify(const std::array<std::uint8_t, 64>& signature, const unsigned char* message, std::size_t length,
                    const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

// Whether the file's signature holds, and the SHA-256 of the bytes it was checked against.
struct FileCheck {
  bool matches = false;
  Sha256 sha256{};
};

// The file's signature, prehashed: BLAKE2b-512 over the file, read a chunk at a time.
Result<FileCheck> verify_prehashed(std::ifstream& in, const fs::path& file, const Signature& signature,
                                   const PublicKey& key) {
  crypto_generichash_state state;
  // No key and the largest output, 64 bytes: the digest that a prehashed signature covers.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  crypto_hash_sha256_state sha256;
  crypto_hash_sha256_init(&sha256);
  std::vector<char> buffer(kReadChunk);
  // The last, short read sets the stream's fail state but still delivers bytes, hence the gcount
  // test. A file of 150 KiB comes as 64, 64 and 22 KiB, and the next read gives 0 and ends the
  // loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    const auto length = static_cast<unsigned long long>(in.gcount());
    crypto_generichash_update(&state, bytes, length);
    crypto_hash_sha256_update(&sha256, bytes, length);
  }
  // Reaching the end also ends the loop, so only bad() tells a read error from a complete file.
  if (in.bad()) return failures::read_failed(file, "read error");
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  FileCheck check;
  crypto_hash_sha256_final(&sha256, check.sha256.data());
  // The signed message is the 64-byte digest, not the file; the SHA-256 is only reported to the
  // caller.
  check.matches = ed25519_verify(signature.signature, digest.data(), digest.size(), key);
  return check;
}

// The file's signature, legacy: Ed25519 over the whole file, which libsodium checks in one piece,
// so the file is read whole, up to the limit.
Result<FileCheck> verify_legacy(std::ifstream& in, const fs::path& file, std::uint64_t size, const Signature& signature,
                                const PublicKey& key, std::uint64_t limit) {
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > limit) return failures::legacy_signature_too_large(size, limit);
  std::vector<char> message(static_cast<std::size_t>(size));
  in.read(message.data(), static_cast<std::streamsize>(message.size()));
  if (in.bad()) return failures::read_failed(file, "read error");
  // The size was measured before the file was opened. Fewer bytes mean that it shrank, and a byte
  // beyond them that it grew. gcount must be read before peek, which resets it.
  if (static_cast<std::uint64_t>(in.gcount()) != size || in.peek() != std::ifstream::traits_type::eof()) {
    return failures::read_failed(file, "the file changed while it was read");
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  FileCheck check;
  crypto_hash_sha256(check.sha256.data(), bytes, message.size());
  check.matches = ed25519_verify(signature.signature, bytes, message.size(), key);
  return check;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view setting) {
  if (setting.empty()) return failures::no_public_key();
  if (!sodium_ready()) return failures::invalid_public_key("the cryptography library could not be initialised");
  auto text = decode_base64(setting);
  if (!text) return failures::invalid_public_key("it is not base64");
  auto lines = lines_of(*text);
  std::optional<std::string> blob;
  // Anything but exactly two lines, or a first line without the prefix, leaves blob empty and is
  // reported by the next check.
  if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) blob = decode_base64(lines[1]);
  if (!blob || blob->size() != kKeyBlobSize) return failures::invalid_public_key("it is not a minisign public key");
  if (blob->substr(0, 2) != "Ed") return failures::invalid_public_key("it is not an Ed25519 key");

  PublicKey key;
  // The offsets follow the blob's layout: id at 2 to 9, key at 10 to 41.
  copy_bytes(std::string_view(*blob).substr(2, 8), key.id);
  copy_bytes(std::string_view(*blob).substr(10, 32), key.key);
  return key;
}

Result<Signature> parse_signature(std::string_view encoded) {
  if (!sodium_ready()) return failures::invalid_signature("the cryptography library could not be initialised");
  auto text = decode_base64(encoded);
  if (!text) return failures::invalid_signature("it is not base64");
  auto lines = lines_of(*text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return failures::invalid_signature("it is not a minisign signature file");
  }
  auto blob = decode_base64(lines[1]);
  if (!blob || blob->size() != kSignatureBlobSize)
    return failures::invalid_signature("its signature line is malformed");
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return failures::invalid_signature("its trusted comment signature is malformed");

  Signature signature;
  std::string_view algorithm = std::string_view(*blob).substr(0, 2);
  // The two marks differ only in the case of the second letter, so the comparison must stay
  // case-sensitive.
  if (algorithm == "Ed") {
    signature.algorithm = Algorithm::Legacy;
  } else if (algorithm == "ED") {
    signature.algorithm = Algorithm::Prehashed;
  } else {
    return failures::invalid_signature("its algorithm is not Ed25519");
  }
  copy_bytes(std::string_view(*blob).substr(2, 8), signature.key_id);
  copy_bytes(std::string_view(*blob).substr(10, 64), signature.signature);
  // Kept byte for byte after the prefix, because the global signature covers exactly this text.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(std::string_view(*global), signature.global_signature);
  return signature;
}

Result<Sha256> verify_file(const fs::path& file, const Signature& signature, const PublicKey& key,
                           std::uint64_t legacy_size_limit) {
  // Comes first because it needs no file access and gives a clearer reason than a failed signature
  // would. The id only selects the key; the proof is the signature check below.
  if (signature.key_id != key.id) return failures::key_id_mismatch(key_id_text(signature.key_id), key_id_text(key.id));

  std::error_code ec;
  std::uint64_t size = fs::file_size(file, ec);
  if (ec) return failures::read_failed(file, ec.message());
  // Cleared so that a value left by an earlier call is not reported as the reason the open failed.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) return failures::read_failed(file, errno != 0 ? std::generic_category().message(errno) : "cannot open it");

  auto check = signature.algorithm == Algorithm::Prehashed
                   ? verify_prehashed(in, file, signature, key)
                   : verify_legacy(in, file, size, signature, key, legacy_size_limit);
  if (!check) return Error{check.error()};
  if (!check->matches) return failures::package_signature_mismatch();

  // The trusted comment is signed together with the file's signature, so neither can be swapped.
  std::vector<unsigned char> global_message(signature.signature.begin(), signature.signature.end());
  // The message is the 64 signature bytes followed directly by the comment: a comment of 20 bytes
  // makes 84.
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verify(signature.global_signature, global_message.data(), global_message.size(), key)) {
    return failures::trusted_comment_mismatch();
  }
  return check->sha256;
}

Result<Sha256> verify_update_package(const fs::path& package, std::string_view signature_base64,
                                     std::string_view pubkey_setting, std::uint64_t legacy_size_limit) {
  auto key = parse_public_key(pubkey_setting);
  if (!key) return Error{key.error()};
  auto signature = parse_signature(signature_base64);
  if (!signature) return Error{signature.error()};
  return verify_file(package, *signature, *key, legacy_size_limit);
}

std::string sha256_text(const Sha256& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    // The high half of the byte comes first: 0xAF gives "af".
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

std::string key_id_text(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Walks from the last byte to the first, because the id is stored with its lowest byte first: an
  // id that begins with 0x12 0x34 prints with "3412" at its end.
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    text += kHex[*byte >> 4];
    text += kHex[*byte & 0x0F];
  }
  return text;
}

}  // namespace vx::updater::minisign
