#include "sidecar/sha256_stream.hpp"

namespace vx::sidecar {

Sha256Stream::Sha256Stream() {
  // Idempotent and thread-safe; needed before the first use of the library.
  (void)sodium_init();
  crypto_hash_sha256_init(&state_);
}

void Sha256Stream::update(std::string_view bytes) {
  crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Sha256Stream::hex_digest() {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state_, digest);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace vx::sidecar
