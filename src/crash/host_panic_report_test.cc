/*
 * Checks that, once the crash panic hook is installed, a panic on a spawned thread is written to
 * disk as a host panic report before the hook that was installed earlier sees the panic. The test
 * swaps in a recording hook, installs the crash hook over it and panics on a thread named
 * "launcher". It then reads the single report back and checks its fields: it must hold no part of
 * the panic message, but it must hold the version, the thread name and the frame of the panic
 * call.
 */
#include "crash/host_panic_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "crash/app_version.h"
#include "crash/crash_hook.h"
#include "crash/crash_queue.h"
#include "testing/test_data_dir.h"
#include "webframe/json.h"
#include "webframe/thread.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

TEST(HostPanicReportTest, ReportIsWrittenBeforeThePreviousHookRuns) {
  testing::clear_test_data_dir();
  const fs::path folder = testing::test_data_dir() / "crash-reports";
  fs::create_directories(folder);
  std::ofstream(folder / ".enabled") << "";
  set_app_version("2.0.1");

  // The hook taken here is put back after the thread has joined, so later tests run with the hook
  // they had before.
  webframe::PanicHook original = webframe::take_panic_hook();
  std::vector<std::string> seen_by_previous;
  size_t reports_when_previous_ran = 0;
  webframe::set_panic_hook([&](const webframe::PanicInfo& info) {
    seen_by_previous.push_back(std::string(info.message));
    // Counting reports from inside the earlier hook is what proves the order: a count of 1 means
    // the report was already on disk when that hook ran.
    reports_when_previous_ran = list_crash_reports(folder).size();
  });
  install_crash_panic_hook(write_host_panic_report);

  uint32_t panic_line = 0;
  auto thread = webframe::Thread::spawn({"launcher"}, [&] {
    // The panic call sits on the next line, so this records exactly the line the report's frame
    // has to name.
    panic_line = __LINE__ + 1;
    webframe::panic("secret message");
  });
  ASSERT_TRUE(thread.ok());
  // join gives false for a thread that ended in a panic.
  EXPECT_FALSE(thread.value().join());
  webframe::set_panic_hook(original);

  EXPECT_EQ(seen_by_previous, (std::vector<std::string>{"secret message"}));
  EXPECT_EQ(reports_when_previous_ran, 1u);
  auto reports = list_crash_reports(folder);
  ASSERT_EQ(reports.size(), 1u);
  std::ifstream in(reports[0]);
  std::stringstream text;
  text << in.rdbuf();
  // No part of the panic message may appear anywhere in the written file, not only in its parsed
  // fields.
  EXPECT_EQ(text.str().find("secret"), std::string::npos);
  auto report = webframe::Json::parse(text.str())["report"];
  EXPECT_EQ(report["error_code"], "host_panic");
  EXPECT_EQ(report["app_version"], "2.0.1");
  EXPECT_EQ(report["context"], (webframe::Json{{"thread", "launcher"}}));
  EXPECT_EQ(report["frames"], webframe::Json::array({{{"file", "src/crash/host_panic_report_test.cc"},
                                                      {"function", "panic"},
                                                      {"line", panic_line}}}));
}

}  // namespace
}  // namespace tavrin
