#pragma once

#include <span>

#include "host/assets.hpp"

namespace vx::config {

// The compiled-in table. It only refers to constant data: copying it copies a few pointers.
// Assets are sorted by key, so a lookup is a binary search with no start-up work.
struct EmbeddedAssetTable {
  std::span<const host::EmbeddedAsset> assets;
  std::span<const host::CspHashEntry> script_hashes;
};

// The generated table of this build's front end; only the program and the asset tests link it.
EmbeddedAssetTable embedded_asset_table();

}  // namespace vx::config
