/*
 * Makes random hex secrets and the keyed proof that ties them together. The token is the key and
 * the nonce the message; a proof is checked by computing it again from the same two texts and
 * comparing.
 */
#include "sidecar/server/server_credential.hpp"

#include <sodium.h>

#include <array>
#include <vector>

namespace vx::sidecar {
namespace {

Result<std::string> random_hex(std::size_t bytes) {
  // Idempotent and thread-safe; it fails only when the system offers no randomness.
  if (sodium_init() < 0) return fail("no source of randomness for the OCR server's credential");
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  // sodium_bin2hex also writes a terminating NUL, so 32 bytes need 65 characters; pop_back then
  // drops the NUL and leaves 64.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
  sodium_memzero(raw.data(), raw.size());
  hex.pop_back();
  return hex;
}

}  // namespace

Result<std::string> new_server_token() { return random_hex(32); }

Result<std::string> new_probe_nonce() { return random_hex(16); }

// The key is the token's hex text as it stands, not the bytes it encodes, so the answering side
// must key its HMAC the same way.
std::string health_proof(std::string_view token, std::string_view nonce) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size());
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_final(&state, mac.data());
  std::string hex(mac.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), mac.data(), mac.size());
  hex.pop_back();
  return hex;
}

// The size test must come first, because sodium_memcmp reads expected.size() bytes from both sides
// and would run past the end of a shorter proof. Text is compared, so upper-case hex digits do not
// match.
bool proof_matches(std::string_view token, std::string_view nonce, std::string_view proof) {
  const std::string expected = health_proof(token, nonce);
  // The length of a proof is public; only its content is compared in constant time.
  return proof.size() == expected.size() && sodium_memcmp(proof.data(), expected.data(), expected.size()) == 0;
}

}  // namespace vx::sidecar
