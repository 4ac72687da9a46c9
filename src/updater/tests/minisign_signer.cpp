/*
 * Makes throwaway Ed25519 key pairs with libsodium and writes public keys and signature files in
 * minisign's text layout. A test starts with TestKey::generate, which also initialises the
 * library, then hands pubkey_setting to the code under test and the output of sign as the
 * signature file. The same key id goes into both, which is how a verifier pairs them.
 */
#include "minisign_signer.hpp"

#include <sodium.h>

#include <stdexcept>

namespace vx::updater::testing {
namespace {

std::string bytes_text(const auto& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::array<std::uint8_t, 64> ed25519_sign(const TestKey& key, std::string_view message) {
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), key.secret_key.data());
  return signature;
}

}  // namespace

TestKey TestKey::generate() {
  // Must come before other libsodium calls; it returns 1 when the library is already initialised,
  // so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  TestKey key;
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  randombytes_buf(key.id.data(), key.id.size());
  return key;
}

std::string TestKey::public_key_line() const { return base64("Ed" + bytes_text(id) + bytes_text(public_key)); }

std::string TestKey::pubkey_setting() const {
  return base64("untrusted comment: minisign public key " + minisign::key_id_text(id) + "\n" + public_key_line() +
                "\n");
}

std::string sign(const TestKey& key, std::string_view message, minisign::Algorithm algorithm,
                 std::string_view trusted_comment) {
  std::string signed_message(message);
  if (algorithm == minisign::Algorithm::Prehashed) {
    // The prehashed form signs the 64-byte BLAKE2b digest instead of the message itself.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    signed_message = bytes_text(digest);
  }
  auto signature = ed25519_sign(key, signed_message);
  // The second signature covers the first one's 64 bytes followed by the trusted comment, so
  // editing the comment breaks this signature and leaves the first intact.
  auto global = ed25519_sign(key, bytes_text(signature) + std::string(trusted_comment));
  std::string prefix = algorithm == minisign::Algorithm::Prehashed ? "ED" : "Ed";
  return "untrusted comment: signature from minisign secret key\n" +
         base64(prefix + bytes_text(key.id) + bytes_text(signature)) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(bytes_text(global)) + "\n";
}

std::string base64(std::string_view bytes) {
  // The length macro counts the terminating NUL: 3 bytes give 5 here and 4 after the resize.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace vx::updater::testing
