/*
 * Converts between bytes and padded base64, three bytes to four characters and back. The decoding
 * table is derived from the encoding alphabet at compile time, so the two directions cannot drift
 * apart. Both functions size their output first and then fill it by index.
 */
#include "common/base64.hpp"

#include <array>
#include <cstdint>

namespace vx {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decode_table() {
  std::array<std::int8_t, 256> table{};
  // -1 marks bytes outside the alphabet, "=" among them, so padding must be handled before the
  // lookup.
  table.fill(-1);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kDecode = decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Filling with "=" first
  // means the tail writes only its real digits.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  std::size_t o = 0, i = 0;
  // Without the unsigned char step, a byte above 7F could sign-extend and overwrite its
  // neighbours' bits.
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out[o++] = kAlphabet[n >> 18];
    out[o++] = kAlphabet[(n >> 12) & 63];
    out[o++] = kAlphabet[(n >> 6) & 63];
    out[o++] = kAlphabet[n & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out[o++] = kAlphabet[n >> 18];
    out[o++] = kAlphabet[(n >> 12) & 63];
    if (rest == 2) out[o] = kAlphabet[(n >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  std::string out;
  out.resize(text.size() / 4 * 3 - padding);
  std::size_t o = 0;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Padding counts as six zero bits, but only in the closing positions of the last group;
      // anywhere else "=" fails the lookup.
      if (c == '=' && last && k >= 4 - padding) {
        n <<= 6;
        continue;
      }
      std::int8_t v = kDecode[static_cast<unsigned char>(c)];
      if (v < 0) return std::nullopt;
      n = n << 6 | static_cast<std::uint32_t>(v);
    }
    out[o++] = static_cast<char>(n >> 16);
    // The size already leaves out padding, so "TQ==" has room for 4 / 4 * 3 - 2 = 1 byte and both
    // of these writes are skipped.
    if (o < out.size()) out[o++] = static_cast<char>((n >> 8) & 0xff);
    if (o < out.size()) out[o++] = static_cast<char>(n & 0xff);
  }
  return out;
}

}  // namespace vx
