#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

// The secret that ties the OCR server to this program. Each start hands the server a fresh random
// token in its environment only; each health probe sends a fresh nonce, and the server proves that
// it holds the token by answering with their HMAC, so the token itself never crosses the socket
// until the server has proved itself. Recognition requests then carry the token as a bearer
// credential. Another program that listens on the port can neither prove itself nor learn the token.
namespace vx::sidecar {

inline constexpr std::string_view kServerTokenVariable = "VELLUMORIX_OCR_TOKEN";
inline constexpr std::string_view kNonceHeader = "X-Vellumorix-Nonce";
inline constexpr std::string_view kProofHeader = "X-Vellumorix-Proof";

// 256 random bits as 64 lower-case hex digits; fails only without a source of randomness.
Result<std::string> new_server_token();

// 128 random bits as 32 lower-case hex digits, for one probe.
Result<std::string> new_probe_nonce();

// The hex HMAC-SHA256 keyed with the token's text over the nonce's text.
std::string health_proof(std::string_view token, std::string_view nonce);

// Whether `proof` is the proof of `token` for `nonce`, compared in constant time.
bool proof_matches(std::string_view token, std::string_view nonce, std::string_view proof);

}  // namespace vx::sidecar
