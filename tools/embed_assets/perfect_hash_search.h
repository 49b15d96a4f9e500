// Finds a perfect-hash index for a set of distinct keys: a hash key and one
// displacement pair per five keys (rounded up) under which every key lands on
// a slot of its own. The search is deterministic, so equal inputs give equal
// tables from build to build.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "embedded_assets/perfect_hash.h"

namespace tavrin::embed {

struct FoundIndex {
  uint64_t hash_key = 0;
  std::vector<DisplacementPair> pairs;
  // slot_to_key[s] is the position in the input of the key stored in slot s.
  std::vector<size_t> slot_to_key;
};

// Throws std::runtime_error if no index is found (which, for distinct keys,
// does not happen in practice).
FoundIndex find_perfect_hash(std::span<const std::string> keys);

}  // namespace tavrin::embed
