/*
 * Turns one SipHash-1-3-128 digest of a key into its three index numbers, and those numbers into
 * the one slot the key may occupy.
 */
#include "embedded_assets/perfect_hash.h"

#include "embedded_assets/siphash.h"

namespace tavrin {

KeyHashes hash_key_for_index(uint64_t hash_key, std::string_view key) {
  const SipHash128 h = siphash13_128(0, hash_key, key);
  // g is the high half of lo, f1 the low half of lo, and f2 the low half of hi.
  return KeyHashes{static_cast<uint32_t>(h.lo >> 32), static_cast<uint32_t>(h.lo),
                   static_cast<uint32_t>(h.hi)};
}

std::optional<size_t> candidate_slot(const PerfectHashIndex& index, size_t entry_count,
                                     std::string_view key) {
  // Requiring both to be non-empty keeps the two modulo operations from dividing by zero.
  if (index.pairs.empty() || entry_count == 0) return std::nullopt;
  const KeyHashes h = hash_key_for_index(index.hash_key, key);
  const DisplacementPair pair = index.pairs[h.g % index.pairs.size()];
  return displaced_slot(h, pair, static_cast<uint32_t>(entry_count));
}

}  // namespace tavrin
