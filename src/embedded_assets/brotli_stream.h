// Decoding of the embedded files' stored form: one brotli stream each.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavrin {

// The decoded bytes of one complete brotli stream, in a new buffer whose
// initial capacity is the stream's size; absent when the stream is corrupt or
// truncated.
std::optional<std::vector<uint8_t>> brotli_decompress(std::span<const uint8_t> stored);

}  // namespace tavrin
