#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

namespace vx::sidecar {

// An incremental SHA-256 digest.
class Sha256Stream {
 public:
  Sha256Stream();
  void update(std::string_view bytes);
  // Lower-case hex; the stream is finished afterwards.
  std::string hex_digest();

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace vx::sidecar
