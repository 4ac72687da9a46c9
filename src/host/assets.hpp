#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vx::host {

// One front-end file as compiled into the program: its key ("/" + path in the distribution
// folder) and its Brotli stream. Identical files share one stream.
struct EmbeddedAsset {
  std::string_view key;
  const std::uint8_t* stream;
  std::size_t stream_size;
};

struct CspHashEntry {
  enum class Kind { Script, Style };
  Kind kind;
  std::string_view text;  // "'sha256-" + base64 digest of the decoded file + "'"
};

// Where the host's web view gets the front end's files from; the built-in configuration
// provides it.
class AssetSource {
 public:
  virtual ~AssetSource() = default;

  // Called once before the first load.
  virtual void prepare() const = 0;

  // The decoded bytes of the file under exactly this key; nothing for an absent key or a stream
  // that fails to decode. Every call decodes anew into a buffer the caller owns.
  virtual std::optional<std::vector<std::uint8_t>> load(std::string_view key) const = 0;

  // (key, stored stream) pairs in stored order.
  virtual std::span<const EmbeddedAsset> entries() const = 0;

  // The script hashes that apply to a page.
  virtual std::vector<CspHashEntry> hashes_for_page(std::string_view page_key) const = 0;
};

}  // namespace vx::host
