#include "embedded_assets/brotli_stream.h"

#include <brotli/decode.h>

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

}  // namespace tavrin
