/*
 * Drives the crash queue against the crash-reports folder of a test data directory, checking the
 * opt-in marker, the file name and envelope, pruning, the environment switch, serialisation
 * failure and listing. Each test starts from a cleared directory with the switch variable unset,
 * and TearDown unsets it again so a test that sets it cannot leak into the next.
 */
#include "crash/crash_queue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "crash/crash_report.h"
#include "testing/test_data_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

class CrashQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing first keeps reports from an earlier test out of the counts below.
    testing::clear_test_data_dir();
    ::unsetenv("TAVRIN_CRASH_REPORTING_SURFACE");
    fs::create_directories(folder_);
  }
  void TearDown() override { ::unsetenv("TAVRIN_CRASH_REPORTING_SURFACE"); }

  // Only the existence of a regular file matters, so an empty one is enough.
  void opt_in() const { std::ofstream(folder_ / ".enabled") << ""; }
  void touch(const std::string& name) const { std::ofstream(folder_ / name) << "{}"; }

  // Sorted because directory order is unspecified and the tests compare whole lists.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder_)) result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
  }
  std::vector<std::string> report_names() const {
    std::vector<std::string> result;
    for (const auto& name : names())
      if (name.ends_with(".json")) result.push_back(name);
    return result;
  }
  std::string content(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Must be the same folder that write_crash_report derives from the data directory, or the writes
  // would land elsewhere.
  const fs::path folder_ = testing::test_data_dir() / "crash-reports";
  // 1700000040 is already a whole minute, so the rounding in the report leaves it unchanged.
  const webframe::Json report_ = backend_exit_report("1.2.3", 1, std::nullopt, 5, 1700000040);
};

TEST_F(CrashQueueTest, NothingWithoutTheOptInMarkerFile) {
  write_crash_report(report_);
  EXPECT_TRUE(names().empty());
  // The writer checks for a regular file, so a directory with the marker name still writes
  // nothing.
  fs::create_directory(folder_ / ".enabled");  // a folder is no marker
  write_crash_report(report_);
  EXPECT_EQ(names(), (std::vector<std::string>{".enabled"}));
}

TEST_F(CrashQueueTest, WritesTheEnvelopeCompactlyUnderATimeStampedName) {
  opt_in();
  auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  write_crash_report(report_);
  auto files = report_names();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(\d{10}-host-[0-9a-f]{8}\.json)"))) << files[0];
  // The name's leading ten digits are the write time, which cannot precede the time read just
  // before the write.
  EXPECT_GE(std::stoll(files[0].substr(0, 10)), before.count());
  EXPECT_EQ(content(files[0]),
            R"({"attempts":0,"report":{"app_version":"1.2.3","arch":")" + std::string(kCrashArch) +
                R"(","context":{"exit_code":1,"signal":null,"uptime_secs":5},"created_at":1700000040,"error_code":"host_sidecar_died","frames":[],"os":"linux","schema":"tavrin-crash-report/2","source":"host"}})");
  // Just the marker and the report: the swap write leaves no temporary file behind.
  EXPECT_EQ(names().size(), 2u);  // no temporary file left
}

TEST_F(CrashQueueTest, KeepsTheNewestTwentyFive) {
  opt_in();
  // Thirty reports stamped 1000 to 1029; with 30 present the writer removes 30 - 25 + 1 = 6, the
  // stamps 1000 to 1005, then adds one, leaving 25.
  for (int i = 0; i < 30; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%010d-host-0000000%d.json", 1000 + i, i % 10);
    touch(name);
  }
  // Sorts before every report but its extension is ".tmp", so it is neither counted nor pruned.
  touch("0000000001-host-aaaaaaaa.json.tmp");
  write_crash_report(report_);
  auto files = report_names();
  ASSERT_EQ(files.size(), 25u);
  EXPECT_EQ(files.front(), "0000001006-host-00000006.json");  // the six smallest are gone
  EXPECT_TRUE(fs::exists(folder_ / "0000000001-host-aaaaaaaa.json.tmp"));
  EXPECT_TRUE(fs::exists(folder_ / ".enabled"));
}

TEST_F(CrashQueueTest, OnlyTheExactValueZeroSwitchesReportingOff) {
  opt_in();
  ::setenv("TAVRIN_CRASH_REPORTING_SURFACE", "0", 1);
  write_crash_report(report_);
  EXPECT_TRUE(report_names().empty());
  ::setenv("TAVRIN_CRASH_REPORTING_SURFACE", " 0", 1);
  write_crash_report(report_);
  EXPECT_EQ(report_names().size(), 1u);
}

TEST_F(CrashQueueTest, ReportThatCannotBeSerialisedIsDropped) {
  opt_in();
  // The 0xFF byte is not valid UTF-8, so dumping the envelope throws and the report is dropped.
  write_crash_report(backend_exit_report("bad \xFF version", 1, std::nullopt, 0, 0));
  EXPECT_EQ(names(), (std::vector<std::string>{".enabled"}));
}

TEST_F(CrashQueueTest, ListsOnlyJsonFiles) {
  opt_in();
  touch("a.json");
  touch("b.json.tmp");
  // A dot file has no extension and "JSON" differs in case, so neither counts as a report.
  touch(".json");
  touch("c.JSON");
  auto listed = list_crash_reports(folder_);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].filename(), "a.json");
  // A folder that cannot be listed yields an empty list rather than an error.
  EXPECT_TRUE(list_crash_reports(folder_ / "missing").empty());
}

}  // namespace
}  // namespace tavrin
