// SipHash-1-3 with 128-bit output: the keyed hash behind the perfect-hash
// index of the embedded asset table. The build tool and the host must agree on
// it bit for bit, so both use this one implementation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tavrin {

struct SipHash128 {
  uint64_t lo = 0;  // the first output word
  uint64_t hi = 0;  // the second output word
  bool operator==(const SipHash128&) const = default;
};

// Hashes `data` with the 128-bit key (k0, k1): one compression round per
// message word, three finalisation rounds. Nothing is appended to `data`.
SipHash128 siphash13_128(uint64_t k0, uint64_t k1, std::span<const uint8_t> data);

inline SipHash128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view text) {
  return siphash13_128(
      k0, k1,
      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace tavrin
