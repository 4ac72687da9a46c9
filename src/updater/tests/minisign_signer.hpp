#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "updater/minisign.hpp"

// Signs like the minisign tool, with key pairs made during the test run (no secret key is kept
// anywhere else).
namespace vx::updater::testing {

struct TestKey {
  minisign::KeyId id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  static TestKey generate();
  // The line of a minisign public key file that holds the key.
  std::string public_key_line() const;
  // The updater's setting form: base64 of the public key file.
  std::string pubkey_setting() const;
};

// The text of the signature file minisign would write for `message`.
std::string sign(const TestKey& key, std::string_view message, minisign::Algorithm algorithm,
                 std::string_view trusted_comment = "timestamp:1767225600\tfile:package.deb");

std::string base64(std::string_view bytes);

}  // namespace vx::updater::testing
