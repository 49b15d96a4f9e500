/*
 * Tests visibility case by case, Anonymize's UTF-16 offset handling, overlap choice and entity
 * reuse, the skipping of offsets that do not fit, and ProjectMapping's numbering and label
 * supersession in a fresh database per test. CountingSource numbers placeholders in memory, so the
 * Anonymize tests need no database.
 */
#include "anonymize/anonymizer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "anonymize/project_mapping.h"
#include "storage/database.h"
#include "storage/mapping.h"

namespace devbackend {
namespace {

// A label is written as the custom_label key of metadata_json; the OTHER cases below depend on it
// being read from there.
Detection Det(int64_t start, int64_t end, std::string type, double confidence = 0.9,
              std::string status = "pending", std::optional<std::string> label = {}) {
  Detection d;
  d.id = std::to_string(start);
  d.start = start;
  d.end = end;
  d.pii_type = std::move(type);
  d.confidence = confidence;
  d.status = std::move(status);
  if (label) d.metadata_json = "{\"custom_label\":\"" + *label + "\"}";
  return d;
}

// Numbers placeholders per prefix and value, like the project mapping but
// in memory.
class CountingSource : public PlaceholderSource {
 public:
  std::string PlaceholderFor(const std::string& type, const std::string& value,
                             const std::string& prefix, const std::optional<std::string>&) override {
    // The key joins type, prefix and value, so one value under another prefix gets a new
    // placeholder; numbering counts per prefix: "Anna" then "Paul" under PERSON give [PERSON_1]
    // and [PERSON_2].
    auto [it, inserted] = known_.try_emplace(type + "|" + prefix + "|" + value);
    if (inserted) it->second = MakePlaceholder(prefix, ++next_[prefix]);
    return it->second;
  }

 private:
  std::map<std::string, std::string> known_;
  std::map<std::string, int> next_;
};

// Never gives an entity label, so each prefix is the custom label or the type's tag.
const LabelLookup kNoLabels = [](const std::string&, const std::string&) {
  return std::optional<std::string>();
};

TEST(AnonymizerTest, VisibilityFollowsStatusTypeLabelAndThreshold) {
  VisibilityFilters f;
  f.enabled_types = std::set<std::string>{"PERSON", "EMAIL"};
  f.threshold = 0.5;
  f.disabled_labels = {"AKTE"};
  struct Case {
    Detection d;
    bool visible;
  };
  // The first two rows bracket the inclusive threshold; the last shows an OTHER finding without a
  // label meets the type filter, which excludes OTHER.
  const std::vector<Case> cases = {
      {Det(0, 1, "PERSON", 0.5), true},
      {Det(0, 1, "PERSON", 0.49), false},
      {Det(0, 1, "PERSON", 0.2, "confirmed"), true},
      {Det(0, 1, "PERSON", 0.99, "rejected"), false},
      {Det(0, 1, "PHONE", 0.99), false},
      {Det(0, 1, "OTHER", 0.9, "pending", "MANDANT"), true},  // labels ignore the type filter
      {Det(0, 1, "OTHER", 0.9, "pending", "AKTE"), false},
      {Det(0, 1, "OTHER", 0.9), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDetectionVisible(c.d, f), c.visible)
        << c.d.pii_type << " " << c.d.confidence << " " << c.d.status << " "
        << c.d.metadata_json.value_or("");
  }
}

TEST(AnonymizerTest, ReplacesVisibleFindingsByUtf16Offsets) {
  // "ä😀\r\n" takes 5 UTF-16 units before "Anna".
  const std::string text = "\xC3\xA4\xF0\x9F\x98\x80\r\nAnna und Paul und Anna, Tel 0301234567";
  // "ä" is one unit, the emoji two and "\r\n" two, so "Anna" spans 5 to 9. The PHONE finding stays
  // below the default threshold 0.5, and Det(23, 25) shares the third name's start but is shorter,
  // so it sorts after it and is dropped.
  const std::vector<Detection> dets = {Det(5, 9, "PERSON"), Det(14, 18, "PERSON"),
                                       Det(23, 27, "PERSON"), Det(33, 43, "PHONE", 0.3),
                                       Det(23, 25, "PERSON")};  // overlaps the third name
  CountingSource source;
  const AnonymizedText out = Anonymize(text, dets, VisibilityFilters{}, kNoLabels, source);
  // The third "Anna" gets [PERSON_1] again because CountingSource keys on the value.
  EXPECT_EQ(out.text,
            "\xC3\xA4\xF0\x9F\x98\x80\r\n[PERSON_1] und [PERSON_2] und [PERSON_1], Tel 0301234567");
  ASSERT_EQ(out.replacements.size(), 3u);
  // The value is the original text of the second replaced span.
  EXPECT_EQ(out.replacements[1].value, "Paul");
}

TEST(AnonymizerTest, SkipsFindingsThatDoNotFitTheText) {
  // The text is three units long, so Det(1, 3) starts inside the emoji and Det(2, 9) ends past the
  // text; both are skipped and the text comes back unchanged.
  const std::string text = "\xF0\x9F\x98\x80x";  // the emoji's halves are units 0 and 1
  CountingSource source;
  const auto out =
      Anonymize(text, {Det(1, 3, "OTHER", 0.9, "confirmed"), Det(2, 9, "OTHER", 0.9, "confirmed")},
                VisibilityFilters{}, kNoLabels, source);
  EXPECT_EQ(out.text, text);
}

class ProjectMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and separate tests from sharing a
    // database.
    dir_ = std::filesystem::temp_directory_path() /
           ("devbackend-mapping-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    auto db = Database::Open(dir_ / "db.sqlite3", DataKey::Generate());
    ASSERT_TRUE(db.ok()) << db.error().detail;
    db_ = db.value();
  }
  void TearDown() override {
    // The database is released before its directory is removed.
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string Placeholder(const std::string& value, const std::string& prefix,
                          std::optional<std::string> label = {}) {
    return db_->With([&](Connection& c) {
      // Each call builds a new ProjectMapping on project "default", so any reuse of a number must
      // come from the stored mapping.
      ProjectMapping mapping(c, "default");
      return mapping.PlaceholderFor("PERSON", value, prefix, label);
    });
  }

  std::filesystem::path dir_;
  std::shared_ptr<Database> db_;
};

TEST_F(ProjectMappingTest, KeepsOnePlaceholderPerValueAcrossDocuments) {
  EXPECT_EQ(Placeholder("Anna", "PERSON"), "[PERSON_1]");
  EXPECT_EQ(Placeholder("Paul", "PERSON"), "[PERSON_2]");
  EXPECT_EQ(Placeholder("Anna", "PERSON"), "[PERSON_1]") << "a later anonymization";
}

TEST_F(ProjectMappingTest, ALabelChangeSupersedesTheOldPlaceholderAndBackAgain) {
  EXPECT_EQ(Placeholder("Anna", "PERSON"), "[PERSON_1]");
  EXPECT_EQ(Placeholder("Anna", "MANDANT", "MANDANT"), "[MANDANT_1]");
  auto entries = db_->With([](Connection& c) { return ListMapping(c, "default"); });
  ASSERT_EQ(entries.size(), 2u);
  // The plain placeholder now points to the labelled one, which is the current entry.
  EXPECT_EQ(entries[0].superseded_by, "[MANDANT_1]");
  EXPECT_EQ(entries[1].superseded_by, std::nullopt);
  EXPECT_EQ(entries[1].label, "MANDANT");

  // Removing the label brings the first placeholder back instead of a third.
  EXPECT_EQ(Placeholder("Anna", "PERSON"), "[PERSON_1]");
  entries = db_->With([](Connection& c) { return ListMapping(c, "default"); });
  EXPECT_EQ(entries[0].superseded_by, std::nullopt);
  // Now the MANDANT entry is the superseded one, pointing back to [PERSON_1].
  EXPECT_EQ(entries[1].superseded_by, "[PERSON_1]");
  const auto table = db_->With([](Connection& c) { return RestoreTable(c, "default"); });
  // The superseded placeholder still restores to the original value.
  EXPECT_EQ(table.at("[MANDANT_1]"), "Anna") << "superseded placeholders still restore";
}

}  // namespace
}  // namespace devbackend
