/*
 * Tests the settings functions against a fresh database that each test opens with a newly
 * generated key in its own temporary directory. They cover the defaults' wire encoding, the
 * validation of each kind of change, and the refusal of thresholds outside 0 to 1. They also check
 * that an unreadable stored threshold is an error, that a partly invalid change stores nothing,
 * and that FormatThreshold gives the shortest text.
 */
#include "storage/settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace devbackend {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Joining the test name and the process id keeps concurrent tests and runs from sharing a
    // database file.
    dir_ = std::filesystem::temp_directory_path() /
           ("devbackend-settings-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    db_ = Database::Open(dir_ / "db.sqlite3", DataKey::Generate()).value();
  }
  void TearDown() override {
    // The database is released before its directory is removed, so no handle is left open on
    // deleted files.
    db_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::shared_ptr<Database> db_;
};

TEST_F(SettingsTest, DefaultsUseTheWireEncoding) {
  const Json s = db_->With([](Connection& c) { return LoadSettings(c); });
  EXPECT_EQ(s["default_threshold"], "0.5");
  EXPECT_EQ(s["onboarding_completed"], "false");
  EXPECT_EQ(s["default_pii_types"].size(), 22u);
  EXPECT_EQ(s["default_pii_types"][0], "PERSON");
  // Read-only flags are real JSON booleans, unlike the stored flags checked above.
  EXPECT_EQ(s["crash_reporting_available"], false);
  EXPECT_TRUE(s["system_ram_gb"].is_number());
  EXPECT_EQ(s["compute_profile_override"], "");
}

TEST_F(SettingsTest, ValidatesEveryChange) {
  struct Case {
    Json change;
    bool ok;
  };
  // Cases run in order on one database, so accepted changes accumulate and the checks below see
  // the last accepted value for each key.
  const std::vector<Case> cases = {
      {{{"ui_language", "de"}}, true},
      {{{"ui_language", "fr"}}, false},
      {{{"default_threshold", "0.75"}}, true},
      {{{"default_threshold", "1.5"}}, false},
      {{{"default_threshold", "abc"}}, false},
      {{{"default_pii_types", Json::array()}}, true},
      {{{"default_pii_types", {"PERSON", "NOPE"}}}, false},
      {{{"onboarding_completed", true}}, false},  // flags are texts
      {{{"onboarding_completed", "true"}}, true},
      {{{"compute_profile_override", ""}}, true},
      {{{"system_ram_gb", 64}}, false},
      {{{"unknown_key", "x"}}, false},
      {Json::object(), false},
  };
  for (const Case& c : cases) {
    const bool ok = db_->With([&](Connection& conn) { return ChangeSettings(conn, c.change).ok(); });
    EXPECT_EQ(ok, c.ok) << c.change.dump();
  }
  const Json s = db_->With([](Connection& c) { return LoadSettings(c); });
  // "de" survives because the later "fr" change was refused.
  EXPECT_EQ(s["ui_language"], "de");
  EXPECT_EQ(s["default_threshold"], "0.75");
  // The accepted empty list is stored as is and not replaced by the defaults.
  EXPECT_EQ(s["default_pii_types"], Json::array());
}

TEST_F(SettingsTest, OnlyFiniteThresholdsFromZeroToOneAreStored) {
  // "1e400" is beyond the range of a double, while "-0.1" and "1.01" fall just outside 0 to 1.
  const char* const refused[] = {"NaN", "nan", "-nan", "inf", "1e400", "-0.1", "1.01"};
  for (const char* text : refused) {
    EXPECT_FALSE(db_->With([&](Connection& c) { return ChangeSettings(c, {{"default_threshold", text}}).ok(); }))
        << text;
  }
  // After every refusal the table still has no threshold row, so the default shows.
  EXPECT_EQ(db_->With([](Connection& c) { return LoadSettings(c); })["default_threshold"], "0.5");
}

// A value stored before thresholds were checked, or damaged since, fails the
// requests that rely on it instead of standing in for a threshold.
TEST_F(SettingsTest, AStoredThresholdThatCannotBeReadIsAnError) {
  // Before anything is stored, the value comes from Defaults.
  EXPECT_EQ(db_->With([](Connection& c) { return StoredThreshold(c); }).value(), 0.5);
  // StoreSetting skips Validate, so these values reach the table as written; the last one is a
  // JSON null.
  for (const Json& stored : {Json("NaN"), Json("-nan"), Json("1.01"), Json(""), Json("abc"), Json(nullptr)}) {
    const auto read = db_->With([&](Connection& c) {
      // Each iteration overwrites the same key before reading it back.
      StoreSetting(c, "default_threshold", stored);
      return StoredThreshold(c);
    });
    ASSERT_FALSE(read.ok()) << stored.dump();
    EXPECT_EQ(read.error().code, "STORED_THRESHOLD_INVALID") << stored.dump();
  }
}

TEST_F(SettingsTest, ARefusedChangeStoresNothing) {
  db_->With([](Connection& c) {
    // ui_language is valid but "slow" is not; the whole change is refused, so ui_language stays at
    // its default.
    return ChangeSettings(c, Json{{"ui_language", "de"}, {"detection_depth", "slow"}}).ok();
  });
  EXPECT_EQ(db_->With([](Connection& c) { return LoadSettings(c); })["ui_language"], "en");
}

TEST(FormatThresholdTest, ShortestDecimal) {
  EXPECT_EQ(FormatThreshold(0.5), "0.5");
  EXPECT_EQ(FormatThreshold(0.75), "0.75");
  // A whole number is written without a decimal point.
  EXPECT_EQ(FormatThreshold(1), "1");
}

}  // namespace
}  // namespace devbackend
