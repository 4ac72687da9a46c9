#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The pure rules of the resumable download: file names, header values and progress arithmetic.
namespace vx::sidecar {

// The target with its last extension replaced by "download", or ".download" appended when it has
// none: "python-3.12-runtime.tar.gz" gives "python-3.12-runtime.tar.download".
std::filesystem::path partial_path(const std::filesystem::path& target);

// Beside the partial file: the validator of the response its bytes came from, the partial file's
// name with ".validator" appended.
std::filesystem::path validator_path(const std::filesystem::path& partial);

// What a resumed request names in If-Range so that the server sends the rest only of the very same
// file: a strong ETag, else Last-Modified; nothing when neither is usable (a weak ETag cannot
// validate a range).
std::optional<std::string> resume_validator(const std::optional<std::string>& etag,
                                            const std::optional<std::string>& last_modified);

// Whether a redirect's Location keeps a download on https: a relative reference keeps the scheme it
// was reached by, an absolute one must name https.
bool location_keeps_https(std::string_view location);

// A header value counts only when every byte is visible ASCII or a tab.
bool header_value_usable(std::string_view value);

// The complete length after the last "/" of a Content-Range value (or the whole value without a
// "/"), blanks around it allowed; nothing for "*", garbage or overflow.
std::optional<std::uint64_t> parse_content_range_total(std::string_view value);

// The first byte position of a "bytes <first>-<last>/<total>" value; nothing for "bytes */<total>"
// or anything else.
std::optional<std::uint64_t> parse_content_range_start(std::string_view value);

// A Content-Length value: digits with an optional leading "+", no blanks; nothing on overflow.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// The percent for `downloaded` of `total` bytes on the range start..end: the share (capped at 1)
// times the span, rounded half away from zero, added to the start and capped at 255. A range whose
// end is below its start has no span.
std::uint8_t download_percent(std::uint8_t start, std::uint8_t end, std::uint64_t downloaded, std::uint64_t total);

}  // namespace vx::sidecar
