/*
 * Pins the reductions of normalize_panic_file, the character counting of truncate_chars and the
 * full text of both records. The records are compared as dumped text, so key order, compact
 * spacing and every capped length are checked along with the values.
 */
#include "crash/crash_report.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Drive-letter paths, paths with several "src" folders, paths with none, dot-only and empty
// inputs, and an over-long name each take a different branch of the reduction.
TEST(CrashReportTest, PanicLocationsLoseEverythingAboveTheSourceTree) {
  struct Case {
    std::string file;
    std::string expected;
  } cases[] = {
      {"src\\lib.rs", "src/lib.rs"},
      {"C:\\Users\\alice\\.cargo\\registry\\src\\index.crates.io-6f17\\pkg-1.0.3\\src\\sub\\mod.rs", "src/sub/mod.rs"},
      {"/home/alice/tavrin/src/lib/backend_launcher.cc", "src/lib/backend_launcher.cc"},
      {"/a/src/b/src/c.cc", "src/c.cc"},
      {"/home/alice/tavrin/framework/gtk/gtk_window.cc", "framework/gtk/gtk_window.cc"},
      {"/home/alice/project/lib/x.cc", "lib/x.cc"},
      {"./x.cc", "x.cc"},
      {"", "<unknown>"},
      {"/./", "<unknown>"},
      {"C:", "<unknown>"},
      {"src//./lib/./x.cc", "src/lib/x.cc"},
      {"/src/" + std::string(300, 'a'), "src/" + std::string(252, 'a')},
  };
  // The input is streamed on failure to show which case broke.
  for (const auto& c : cases) EXPECT_EQ(normalize_panic_file(c.file), c.expected) << c.file;
}

TEST(CrashReportTest, TruncationCountsCharactersNotBytes) {
  // Each of these letters takes two bytes, so two characters are four bytes.
  EXPECT_EQ(truncate_chars("\xC3\xA4\xC3\xB6\xC3\xBC", 2), "\xC3\xA4\xC3\xB6");
  EXPECT_EQ(truncate_chars("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(truncate_chars("abc", 10), "abc");
  EXPECT_EQ(truncate_chars("abc", 0), "");
}

TEST(CrashReportTest, HostPanicRecord) {
  auto report = host_panic_report(std::string(40, 'v'), "C:\\build\\src\\lib.rs", 1553, std::string(70, 't'),
                                  1700000099);  // 59 s after a whole minute
  EXPECT_EQ(report.dump(),
            R"({"app_version":")" + std::string(32, 'v') + R"(","arch":")" + std::string(kCrashArch) +
                R"(","context":{"thread":")" + std::string(64, 't') +
                R"("},"created_at":1700000040,"error_code":"host_panic","frames":[{"file":"src/lib.rs","function":"panic","line":1553}],"os":"linux","schema":"tavrin-crash-report/2","source":"host"})");
}

TEST(CrashReportTest, BackendExitRecord) {
  // A negative exit code is kept as a signed number.
  EXPECT_EQ(backend_exit_report("1.2.3", -1073741819, std::nullopt, 3, 1700000040).dump(),
            R"({"app_version":"1.2.3","arch":")" + std::string(kCrashArch) +
                R"(","context":{"exit_code":-1073741819,"signal":null,"uptime_secs":3},"created_at":1700000040,"error_code":"host_sidecar_died","frames":[],"os":"linux","schema":"tavrin-crash-report/2","source":"host"})");
  // A present signal appears as a number, not as null.
  EXPECT_EQ(backend_exit_report("1", 137, 9, 0, 0)["context"].dump(), R"({"exit_code":137,"signal":9,"uptime_secs":0})");
}

}  // namespace
}  // namespace tavrin
