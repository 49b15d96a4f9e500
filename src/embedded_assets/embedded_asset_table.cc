#include "embedded_assets/embedded_asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace tavrin {

std::optional<std::vector<uint8_t>> brotli_decompress(std::span<const uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  // Starting at the stored size means files that barely compress (images)
  // need almost no regrowth. The decoder hands out its output in pieces that
  // are appended, so growing never zero-fills.
  std::vector<uint8_t> out;
  out.reserve(stored.size());
  size_t available_in = stored.size();
  const uint8_t* next_in = stored.data();
  for (;;) {
    size_t available_out = 0;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(decoder.get())) {
      size_t size = 0;
      const uint8_t* piece = BrotliDecoderTakeOutput(decoder.get(), &size);
      out.insert(out.end(), piece, piece + size);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated: all input was given
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<uint8_t>> EmbeddedAssetTable::lookup_asset(std::string_view key) const {
  const std::optional<size_t> slot = candidate_slot(data_.file_index, data_.files.size(), key);
  if (!slot || data_.files[*slot].key != key) return std::nullopt;
  return brotli_decompress(data_.files[*slot].stored);
}

std::vector<CspHashSource> EmbeddedAssetTable::page_csp_hashes(std::string_view key) const {
  std::vector<CspHashSource> hashes(data_.script_hashes.begin(), data_.script_hashes.end());
  const std::optional<size_t> slot = candidate_slot(data_.page_index, data_.pages.size(), key);
  if (slot && data_.pages[*slot].key == key) {
    const auto& own = data_.pages[*slot].hashes;
    hashes.insert(hashes.end(), own.begin(), own.end());
  }
  return hashes;
}

}  // namespace tavrin
