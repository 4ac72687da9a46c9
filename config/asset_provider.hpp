#pragma once

#include "config/asset_table.hpp"
#include "host/assets.hpp"

namespace vx::config {

// Serves the embedded asset table to the host: Brotli streams decoded on every load.
class AssetProvider final : public host::AssetSource {
 public:
  explicit AssetProvider(EmbeddedAssetTable table) : table_(table) {}

  // Nothing to prepare: the table is ready as compiled.
  void prepare() const override {}

  std::optional<std::vector<std::uint8_t>> load(std::string_view key) const override;

  std::span<const host::EmbeddedAsset> entries() const override { return table_.assets; }

  // The global list; no page has hashes of its own.
  std::vector<host::CspHashEntry> hashes_for_page(std::string_view page_key) const override;

 private:
  EmbeddedAssetTable table_;
};

}  // namespace vx::config
