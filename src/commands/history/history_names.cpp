/*
 * Builds and recognises history file names byte by byte, independent of the locale. A sanitised
 * stem holds no dot or slash, so the built name stays a single path component.
 */
#include "commands/history/history_names.hpp"

namespace vx::history {
namespace {

bool is_stem_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string sanitize_file_stem(std::string_view text) {
  std::string stem;
  for (char c : text) {
    // Bytes of non-ASCII letters are dropped as well: "my deck!" gives "mydeck".
    if (is_stem_character(c)) stem.push_back(c);
  }
  return stem.empty() ? "slides" : stem;
}

std::string history_file_name(std::string_view stem, std::uint64_t milliseconds, std::int32_t counter) {
  std::string name = "vellumorix-" + std::string(stem) + "-" + std::to_string(milliseconds);
  if (counter > 0) name += "-" + std::to_string(counter);
  return name + ".pptx";
}

bool has_presentation_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // ".pptx" is a hidden name without an extension, while "deck.pptx.bak" goes on with "bak".
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = file_name.substr(dot + 1);
  // Keeps the loop below inside the extension.
  if (extension.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (ascii_lower(extension[i]) != "pptx"[i]) return false;
  }
  return true;
}

}  // namespace vx::history
