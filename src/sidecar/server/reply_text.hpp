#pragma once

#include <string>
#include <string_view>

namespace vx::sidecar {

// An HTTP answer's body as UTF-8 text: a byte-order mark (UTF-8, UTF-16LE, UTF-16BE) decides the
// encoding; else the charset of the Content-Type header when it names UTF-8, UTF-16 or Latin-1;
// else UTF-8. Bytes that do not decode become U+FFFD.
std::string decode_reply_text(std::string_view body, std::string_view content_type);

}  // namespace vx::sidecar
