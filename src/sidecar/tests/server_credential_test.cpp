/*
 * Checks the server credential's two halves: fresh random hex strings, and the keyed proof that is
 * made from a nonce and compared again by proof_matches.
 */
#include "sidecar/server/server_credential.hpp"

#include <gtest/gtest.h>

namespace vx::sidecar {
namespace {

TEST(ServerCredential, TokensAndNoncesAreFreshHexOfTheirSize) {
  auto token = new_server_token();
  auto other = new_server_token();
  auto nonce = new_probe_nonce();
  ASSERT_TRUE(token.ok() && other.ok() && nonce.ok());
  // Two hex digits stand for one byte, so the token is 32 random bytes and the nonce 16.
  EXPECT_EQ(token->size(), 64u);
  EXPECT_EQ(nonce->size(), 32u);
  EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*token, *other);
}

TEST(ServerCredential, TheProofIsTheHmacOfTheNonceUnderTheToken) {
  // RFC 4231's second case: key "Jefe".
  EXPECT_EQ(health_proof("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  const std::string proof = health_proof("token", "nonce");
  struct Case {
    std::string token, nonce, proof;
    bool matches;
  };
  // Changing the token or the nonce must fail, and so must a proof one digit short, empty or one
  // digit long: a matching prefix is not enough.
  const Case cases[] = {
      {"token", "nonce", proof, true},        {"token", "other nonce", proof, false},
      {"other token", "nonce", proof, false}, {"token", "nonce", proof.substr(0, 63), false},
      {"token", "nonce", "", false},          {"token", "nonce", proof + "0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(proof_matches(c.token, c.nonce, c.proof), c.matches) << c.proof;
}

}  // namespace
}  // namespace vx::sidecar
