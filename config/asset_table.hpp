#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vx::config {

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

// The compiled-in table. It only refers to constant data: copying it copies a few pointers.
// Assets are sorted by key, so a lookup is a binary search with no start-up work.
struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> assets;
  std::span<const CspHashEntry> script_hashes;
};

// The generated table of this build's front end.
EmbeddedAssetTable embedded_asset_table();

// How the web-view host reaches the table.
class AssetProvider {
 public:
  explicit AssetProvider(EmbeddedAssetTable table) : table_(table) {}

  // Nothing to prepare: the table is ready as compiled.
  void prepare() const {}

  // The decoded bytes of the file under exactly this key; nothing for an absent key or a stream
  // that fails to decode. Every call decodes anew into a buffer the caller owns.
  std::optional<std::vector<std::uint8_t>> load(std::string_view key) const;

  // (key, stored stream) pairs in stored order.
  std::span<const EmbeddedAsset> entries() const { return table_.assets; }

  // The script hashes that apply to a page: the global list; no page has hashes of its own.
  std::vector<CspHashEntry> hashes_for_page(std::string_view page_key) const;

 private:
  EmbeddedAssetTable table_;
};

}  // namespace vx::config
