/*
 * Searches for a perfect-hash index by trying hash keys from a fixed splitmix64 sequence. For each
 * candidate, try_hash_key hashes every key, groups keys into buckets by g, and places buckets
 * largest first. Each bucket takes the first displacement pair, scanned row by row, that sends all
 * its keys to distinct free slots of an n-slot table. If a bucket has none, the candidate is
 * dropped; after 10000 failures find_perfect_hash throws.
 */
#include "perfect_hash_search.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace tavrin::embed {
namespace {

constexpr size_t kKeysPerPair = 5;
constexpr int kMaxHashKeys = 10000;

// splitmix64: a fixed sequence of candidate hash keys.
uint64_t next_candidate(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::optional<FoundIndex> try_hash_key(std::span<const std::string> keys, uint64_t hash_key) {
  const size_t n = keys.size();
  // Five keys per pair, rounded up: 53 keys give 11 pairs, 5 give 1, 6 give 2; 0 keys give 0
  // buckets, so no modulo runs and an empty index is returned.
  const size_t pair_count = (n + kKeysPerPair - 1) / kKeysPerPair;
  std::vector<KeyHashes> hashes;
  hashes.reserve(n);
  for (const std::string& key : keys) hashes.push_back(hash_key_for_index(hash_key, key));

  std::vector<std::vector<size_t>> buckets(pair_count);
  for (size_t i = 0; i < n; ++i) buckets[hashes[i].g % pair_count].push_back(i);
  std::vector<size_t> order(pair_count);
  for (size_t b = 0; b < pair_count; ++b) order[b] = b;
  // Place the crowded buckets while most slots are still free.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

  constexpr size_t kFree = SIZE_MAX;
  FoundIndex found{hash_key, std::vector<DisplacementPair>(pair_count),
                   std::vector<size_t>(n, kFree)};
  // Stamping slots with the current try number shows when two keys of one bucket hit the same
  // slot, without clearing the vector between tries.
  std::vector<uint64_t> claimed_in_try(n, 0);  // slots taken by the current try
  uint64_t try_id = 0;
  std::vector<std::pair<uint32_t, size_t>> placement;
  const uint32_t table_len = static_cast<uint32_t>(n);

  for (size_t b : order) {
    bool placed = false;
    for (uint32_t d1 = 0; d1 < table_len && !placed; ++d1) {
      for (uint32_t d2 = 0; d2 < table_len && !placed; ++d2) {
        ++try_id;
        placement.clear();
        bool fits = true;
        for (size_t key : buckets[b]) {
          const uint32_t slot = displaced_slot(hashes[key], {d1, d2}, table_len);
          if (found.slot_to_key[slot] != kFree || claimed_in_try[slot] == try_id) {
            fits = false;
            break;
          }
          claimed_in_try[slot] = try_id;
          placement.emplace_back(slot, key);
        }
        if (!fits) continue;
        found.pairs[b] = {d1, d2};
        // Slots are committed only once the whole bucket fits, so a failed try leaves the table
        // untouched.
        for (auto [slot, key] : placement) found.slot_to_key[slot] = key;
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return found;
}

}  // namespace

FoundIndex find_perfect_hash(std::span<const std::string> keys) {
  // Fixed seed: equal keys give the same candidate sequence and so the same index each run.
  uint64_t state = 0x54415652494e0001ULL;
  for (int attempt = 0; attempt < kMaxHashKeys; ++attempt) {
    if (auto found = try_hash_key(keys, next_candidate(state))) return std::move(*found);
  }
  throw std::runtime_error("no perfect-hash index found for " + std::to_string(keys.size()) +
                           " keys (are two keys equal?)");
}

}  // namespace tavrin::embed
