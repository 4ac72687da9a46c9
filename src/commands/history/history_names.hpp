#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The names of presentations in the history folder.
namespace vx::history {

// Keeps only 0-9, A-Z, a-z, "-" and "_"; "slides" when nothing is left.
std::string sanitize_file_stem(std::string_view text);

// "vellumorix-<stem>-<milliseconds>.pptx", or with "-<counter>" before ".pptx" when counter > 0.
std::string history_file_name(std::string_view stem, std::uint64_t milliseconds, std::int32_t counter);

// True when the name's extension (after its last ".", unless that dot starts the name) is
// "pptx" in any letter case.
bool has_presentation_extension(std::string_view file_name);

}  // namespace vx::history
