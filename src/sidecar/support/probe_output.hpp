#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The end of an engine probe's output, for its error text. Both take valid UTF-8.
namespace vx::sidecar {

// The last `count` characters (Unicode scalar values), or the whole text when it is shorter.
std::string last_characters(std::string_view text, std::size_t count);

// The last `count` bytes, or the whole text when it is shorter. A cut inside a character moves
// forward to the next character, so the tail never starts with a broken one.
std::string last_bytes(std::string_view text, std::size_t count);

}  // namespace vx::sidecar
