// The perfect-hash index shared by the build tool, which searches for it, and
// the host, which looks keys up in it. Keys are hashed once with
// SipHash-1-3-128 under (0, hash key); the hash picks a displacement pair,
// and the pair moves the key onto a slot that no other key of the table uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavrin {

struct DisplacementPair {
  uint32_t d1 = 0;
  uint32_t d2 = 0;
  bool operator==(const DisplacementPair&) const = default;
};

struct PerfectHashIndex {
  uint64_t hash_key = 0;
  std::span<const DisplacementPair> pairs;
};

// The three numbers a key's hash yields: g picks the pair, f1 and f2 are
// displaced by it.
struct KeyHashes {
  uint32_t g = 0;
  uint32_t f1 = 0;
  uint32_t f2 = 0;
};

KeyHashes hash_key_for_index(uint64_t hash_key, std::string_view key);

// The slot for the displacement pair: d2 + f1 * d1 + f2 in wrapping 32-bit
// arithmetic, modulo the number of entries.
inline uint32_t displaced_slot(const KeyHashes& h, DisplacementPair pair, uint32_t entry_count) {
  return (pair.d2 + h.f1 * pair.d1 + h.f2) % entry_count;
}

// The only slot at which `key` can be stored in a table of `entry_count`
// entries, or nothing when the index has no pairs. The caller still compares
// the key stored in that slot: an unknown key lands on some slot too.
std::optional<size_t> candidate_slot(const PerfectHashIndex& index, size_t entry_count,
                                     std::string_view key);

}  // namespace tavrin
