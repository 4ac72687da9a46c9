/*
 * Looks up an embedded asset by key, then decompresses its Brotli stream into a fresh buffer. An
 * unknown key and a stream that does not decode both come back as nullopt, so the caller cannot
 * tell them apart. The page hashes skip this path and are copied straight from the table.
 */
#include "config/asset_provider.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace vx::config {
namespace {

std::optional<std::vector<std::uint8_t>> decode_brotli(const std::uint8_t* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = 0;
    // With no output space offered, the decoder keeps the bytes in its own buffer and answers
    // NEEDS_MORE_OUTPUT, so the loop drains that buffer and calls again.
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr, nullptr);
    std::size_t chunk = 0;
    const std::uint8_t* produced = BrotliDecoderTakeOutput(state, &chunk);
    out.insert(out.end(), produced, produced + chunk);
    while (BrotliDecoderHasMoreOutput(state)) {
      produced = BrotliDecoderTakeOutput(state, &chunk);
      out.insert(out.end(), produced, produced + chunk);
    }
  }
  BrotliDecoderDestroyInstance(state);
  // NEEDS_MORE_INPUT here means the stream ended early.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetProvider::load(std::string_view key) const {
  auto it = std::lower_bound(table_.assets.begin(), table_.assets.end(), key,
                             [](const host::EmbeddedAsset& asset, std::string_view k) { return asset.key < k; });
  // lower_bound gives the first key not below the wanted one, which may belong to a different
  // asset.
  if (it == table_.assets.end() || it->key != key) return std::nullopt;
  return decode_brotli(it->stream, it->stream_size);
}

std::vector<host::CspHashEntry> AssetProvider::hashes_for_page(std::string_view) const {
  return {table_.script_hashes.begin(), table_.script_hashes.end()};
}

}  // namespace vx::config
