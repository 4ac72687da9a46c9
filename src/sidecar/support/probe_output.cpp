/*
 * Takes the tail of a UTF-8 text, using the continuation bytes (10xxxxxx) to find where characters
 * begin.
 */
#include "sidecar/support/probe_output.hpp"

namespace vx::sidecar {
namespace {

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string last_characters(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  for (std::size_t taken = 0; taken < count && start > 0; ++taken) {
    do {
      --start;
    } while (start > 0 && continuation_byte(text[start]));
  }
  return std::string(text.substr(start));
}

std::string last_bytes(std::string_view text, std::size_t count) {
  if (text.size() <= count) return std::string(text);
  // For "aé" (3 bytes) and a count of 1, the start falls on the second byte of "é" and moves on to
  // the end, which gives an empty text.
  std::size_t start = text.size() - count;
  while (start < text.size() && continuation_byte(text[start])) ++start;
  return std::string(text.substr(start));
}

}  // namespace vx::sidecar
