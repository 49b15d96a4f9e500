// Values sealed under a key the credential store keeps beside the key in
// use open as the others do, and rows written under it are found by their
// digests: a key restore that keeps the key it replaced neither locks nor
// duplicates what was stored before it.

#include "storage/sealed.h"

#include <gtest/gtest.h>

#include "storage/entity_labels.h"
#include "storage/mapping.h"
#include "tests/backend_process.h"

namespace devbackend {
namespace {

class KeptKeySealsTest : public ::testing::Test {
 protected:
  KeptKeySealsTest() {
    // Stored under the older key, which the key in use now keeps beside it.
    db_->With([&](Connection& c) {
      c.set_key(older_);
      InsertMappingEntry(c, "default", {"[PERSON_1]", "PERSON", 1, "Anna Schmidt", "PERSON", {}, {}});
      UpsertEntityLabel(c, {"", "default", "PERSON", "Anna Schmidt", "anna schmidt", "Mandantin"});
      c.set_key(current_, {older_});
      return 0;
    });
  }

  const testing::TempDataDir dir_;
  const DataKey older_ = DataKey::Generate();
  const DataKey current_ = DataKey::Generate();
  std::shared_ptr<Database> db_ = Database::Open(dir_.path() / "tavrin.db", std::nullopt).value();
};

TEST_F(KeptKeySealsTest, AMappingValueUnderAKeptKeyOpensAndIsFound) {
  db_->With([](Connection& c) {
    const std::vector<MappingEntry> listed = ListMapping(c, "default");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].original_text, "Anna Schmidt");
    const std::vector<MappingEntry> found = MappingEntriesForValue(c, "default", "PERSON", "Anna Schmidt");
    ASSERT_EQ(found.size(), 1u) << "the value keeps its placeholder";
    EXPECT_EQ(found[0].placeholder, "[PERSON_1]");
  });
}

TEST_F(KeptKeySealsTest, AnEntityLabelUnderAKeptKeyIsFoundAndSealedAnewWhenChanged) {
  db_->With([&](Connection& c) {
    const std::optional<EntityLabel> found = FindEntityLabel(c, "default", "PERSON", "anna schmidt");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->surface, "Anna Schmidt");
    UpsertEntityLabel(c, {"", "default", "PERSON", "Anna Schmidt", "anna schmidt", "Klägerin"});
    EXPECT_EQ(CountEntityLabels(c, "default"), 1) << "one label per surface";
    // Under the key in use alone, as a key restore that dropped the older
    // one would hold it: found, and opened.
    c.set_key(current_);
    const std::optional<EntityLabel> changed = FindEntityLabel(c, "default", "PERSON", "anna schmidt");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->label, "Klägerin");
    EXPECT_EQ(changed->surface, "Anna Schmidt");
  });
}

TEST_F(KeptKeySealsTest, AValueUnderNoHeldKeyStaysLocked) {
  db_->With([&](Connection& c) {
    c.set_key(current_);
    EXPECT_THROW(ListMapping(c, "default"), UnopenedValue);
  });
}

}  // namespace
}  // namespace devbackend
