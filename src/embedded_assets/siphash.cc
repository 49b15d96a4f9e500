/*
 * Computes SipHash-1-3 with a 128-bit result. The key seeds four state words, and each full 8-byte
 * little-endian input word gets one round. A last word carries the leftover bytes and the length,
 * and two three-round finalisations then give lo and hi in turn.
 */
#include "embedded_assets/siphash.h"

#include <bit>

namespace tavrin {
namespace {

struct State {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }

  uint64_t finalise_word() {
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

uint64_t load_le64(const uint8_t* p, size_t n) {
  uint64_t word = 0;
  // Missing high bytes stay zero, so the bytes 01 02 03 with n = 3 give 0x030201.
  for (size_t i = 0; i < n; ++i) word |= uint64_t{p[i]} << (8 * i);
  return word;
}

}  // namespace

SipHash128 siphash13_128(uint64_t k0, uint64_t k1, std::span<const uint8_t> data) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL,
          k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
  // The 128-bit variant marks its state so that its first word differs from
  // the 64-bit hash of the same input.
  s.v1 ^= 0xee;

  const size_t full = data.size() & ~size_t{7};
  for (size_t i = 0; i < full; i += 8) s.compress(load_le64(data.data() + i, 8));
  // The low byte of the length fills the top byte of the last word: a 13-byte input leaves 5 bytes
  // below 13 << 56, and an empty input still compresses this word, holding only its zero length.
  const uint64_t last = load_le64(data.data() + full, data.size() - full) |
                        (uint64_t{data.size() & 0xff} << 56);
  s.compress(last);

  s.v2 ^= 0xee;
  SipHash128 out;
  out.lo = s.finalise_word();
  s.v1 ^= 0xdd;
  out.hi = s.finalise_word();
  return out;
}

}  // namespace tavrin
