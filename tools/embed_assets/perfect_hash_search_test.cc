/*
 * Checks find_perfect_hash on generated asset-style paths: the pair count is the key count divided
 * by five, rounded up. Looking each key up with candidate_slot and the found index must land on
 * the slot recorded for it, and no two keys may share a slot. Two runs must agree, and two equal
 * keys must end in an exception.
 */
#include "perfect_hash_search.h"

#include <gtest/gtest.h>

#include <set>

namespace tavrin::embed {
namespace {

std::vector<std::string> asset_like_keys(size_t count) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < count; ++i) keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
  return keys;
}

TEST(FindPerfectHash, GivesEveryKeyASlotOfItsOwn) {
  // 0, 5 and 6 cover the empty table and both sides of a pair boundary.
  for (size_t count : {0, 1, 2, 5, 6, 53, 400}) {
    const std::vector<std::string> keys = asset_like_keys(count);
    const FoundIndex found = find_perfect_hash(keys);
    EXPECT_EQ(found.pairs.size(), (count + 4) / 5) << count << " keys";
    ASSERT_EQ(found.slot_to_key.size(), count);

    const PerfectHashIndex index{found.hash_key, found.pairs};
    std::set<size_t> slots;
    for (size_t i = 0; i < count; ++i) {
      const std::optional<size_t> slot = candidate_slot(index, count, keys[i]);
      ASSERT_TRUE(slot.has_value());
      EXPECT_EQ(found.slot_to_key[*slot], i) << keys[i];
      slots.insert(*slot);
    }
    EXPECT_EQ(slots.size(), count);
  }
}

TEST(FindPerfectHash, IsDeterministic) {
  const std::vector<std::string> keys = asset_like_keys(53);
  const FoundIndex a = find_perfect_hash(keys);
  const FoundIndex b = find_perfect_hash(keys);
  EXPECT_EQ(a.hash_key, b.hash_key);
  EXPECT_EQ(a.pairs, b.pairs);
  EXPECT_EQ(a.slot_to_key, b.slot_to_key);
}

TEST(FindPerfectHash, FailsClearlyOnEqualKeys) {
  const std::vector<std::string> keys = {"/a", "/a"};
  EXPECT_THROW(find_perfect_hash(keys), std::runtime_error);
}

}  // namespace
}  // namespace tavrin::embed
