/*
 * Drives the exit watcher and `kill_backend` against fake backend processes whose behaviour is set
 * through `FAKE_BACKEND_*` environment variables. The fixture gives each test a fresh data
 * directory, a crash-report folder with an `.enabled` marker and a `backend.pid` file. Its
 * TearDown runs `kill_backend`, so no watcher thread outlives a test. The cases cover one report
 * and one event per unexpected exit, uptime counted from the given start, a host-requested stop
 * that reports nothing, and a watcher ending quietly once the host holds the backend.
 */
#include "supervision/backend_exit_watch.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "crash/crash_queue.h"
#include "supervision/backend_process.h"
#include "supervision/testing/supervision_test_support.h"
#include "testing/test_data_dir.h"
#include "webframe/thread.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::RunningFakeBackend;
using webframe::Json;
using webframe::testing::FakeApp;

class BackendExitWatchTest : public ::testing::Test {
 protected:
  // SetUp is also called by hand inside the case loop of `UnexpectedExitIsReportedOnce`, resetting
  // the directory between cases.
  void SetUp() override {
    testing::clear_test_data_dir();
    std::filesystem::create_directories(reports_);
    std::ofstream(reports_ / ".enabled") << "";
    // This pid file lets tests tell that the watcher leaves `backend.pid` in place while
    // `kill_backend` deletes it.
    std::ofstream(backend_pid_path()) << "4242";
  }
  // As the host's exit handling does: no watcher outlives the test.
  void TearDown() override { kill_backend(app_.handle()); }

  // Hands a running backend to the app as the launcher does.
  void adopt(RunningFakeBackend& backend) {
    **app_.handle().state<SidecarChild>().lock() = BackendProcess::running(backend.release());
  }
  // After `kill_backend` this is the retired marker, not null.
  std::shared_ptr<BackendProcess> recorded() { return **app_.handle().state<SidecarChild>().lock(); }

  const std::filesystem::path reports_ = testing::test_data_dir() / "crash-reports";
  FakeApp app_{testing::supervised_builder()};
};

TEST_F(BackendExitWatchTest, UnexpectedExitIsReportedOnce) {
  // The signal case expects exit_code 137, that is 128 plus signal 9, along with the signal
  // itself. The exit-code cases record no signal.
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string status_text;
    Json context;
  } cases[] = {
      {{{"FAKE_BACKEND_EXIT_CODE", "3"}}, "exit code: 3", {{"exit_code", 3}, {"signal", nullptr}}},
      {{}, "exit code: 0", {{"exit_code", 0}, {"signal", nullptr}}},
      {{{"FAKE_BACKEND_EXIT_SIGNAL", "9"}}, "signal: 9", {{"exit_code", 137}, {"signal", 9}}},
  };
  for (const auto& c : cases) {
    SetUp();
    // Each case gets its own app, and the `kill_backend` at the loop's end stops that app's
    // watcher.
    FakeApp app(testing::supervised_builder());
    auto env = c.env;
    // With no handshake and an exit after 50 ms, the watcher, looking every 20 ms, notices the
    // exit a look or two later.
    env.push_back({"FAKE_BACKEND_HANDSHAKE", "none"});
    env.push_back({"FAKE_BACKEND_EXIT_AFTER_MS", "50"});
    RunningFakeBackend backend(env);
    **app.handle().state<SidecarChild>().lock() = BackendProcess::running(backend.release());
    app.handle().state<BackendReady>().set(true);

    ASSERT_TRUE(spawn_exit_watcher(app.handle(), std::string(40, 'v'), std::chrono::steady_clock::now(), 20ms).ok());
    // The watcher finishes without the main thread ever running a job.
    ASSERT_TRUE(testing::eventually([&] { return !testing::payloads_of(app, "backend-died").empty(); }))
        << c.status_text;
    // Waiting through several more periods shows the event is emitted once, not again on a later
    // look.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(testing::payloads_of(app, "backend-died"), std::vector<Json>{nullptr}) << c.status_text;
    EXPECT_EQ(**app.handle().state<SidecarChild>().lock(), nullptr);
    EXPECT_FALSE(app.handle().state<BackendReady>().get());
    EXPECT_NE(testing::host_log_text().find("Backend exited unexpectedly (" + c.status_text +
                                            ") — see sidecar-stderr.log\n"),
              std::string::npos);
    // The watcher never removes the pid file; only `kill_backend` does.
    EXPECT_TRUE(std::filesystem::exists(backend_pid_path()));  // stays for the next start to check

    auto reports = list_crash_reports(reports_);
    ASSERT_EQ(reports.size(), 1u) << c.status_text;
    auto report = Json::parse(testing::read_text(reports[0]))["report"];
    auto context = report["context"];
    EXPECT_TRUE(context["uptime_secs"].is_number_unsigned());
    // Uptime is whole seconds from a start of "now", so 0 is expected and up to 2 is tolerated.
    EXPECT_LE(context["uptime_secs"], 2);  // a busy machine may take a while
    context.erase("uptime_secs");
    EXPECT_EQ(context, c.context) << c.status_text;
    EXPECT_EQ(report["error_code"], "host_sidecar_died");
    // The 40-character version comes back as 32 characters in the report.
    EXPECT_EQ(report["app_version"], std::string(32, 'v'));
    EXPECT_EQ(report["frames"], Json::array());
    kill_backend(app.handle());
  }
}

TEST_F(BackendExitWatchTest, UptimeCountsFromTheBackendsStart) {
  // The backend exits at once, while the start handed to the watcher below is backdated 5 s.
  RunningFakeBackend backend(testing::FakeEnv{{"FAKE_BACKEND_HANDSHAKE", "none"}, {"FAKE_BACKEND_EXIT_AFTER_MS", "0"}});
  adopt(backend);
  ASSERT_TRUE(spawn_exit_watcher(app_.handle(), "1", std::chrono::steady_clock::now() - 5s, 10ms).ok());
  ASSERT_TRUE(testing::eventually([&] { return !testing::payloads_of(app_, "backend-died").empty(); }));
  auto reports = list_crash_reports(reports_);
  ASSERT_EQ(reports.size(), 1u);
  auto uptime = Json::parse(testing::read_text(reports[0]))["report"]["context"]["uptime_secs"].get<int>();
  // The 5 s backdating plus the time until the exit is noticed gives 5 to 7.
  EXPECT_GE(uptime, 5);
  EXPECT_LE(uptime, 7);
}

// The backend is asked to end first, so it can close its store; what it
// started is stopped with it.
TEST_F(BackendExitWatchTest, KillBackendStopsEverythingWithoutAReport) {
  auto child_pids = testing::test_data_dir() / "children";
  auto closed = testing::test_data_dir() / "closed";
  RunningFakeBackend backend(testing::FakeEnv{{"FAKE_BACKEND_CHILDREN", "2"},
                                              {"FAKE_BACKEND_CHILD_PIDS", child_pids.string()},
                                              {"FAKE_BACKEND_TERM_FILE", closed.string()}});
  // Both children must have written their pids before the stop, so their deaths below show that
  // `kill_backend` ended them.
  auto children = testing::wait_for_pids(child_pids, 2);
  ASSERT_EQ(children.size(), 2u);
  adopt(backend);
  ASSERT_TRUE(spawn_exit_watcher(app_.handle(), "1", std::chrono::steady_clock::now(), 10ms).ok());
  // The watcher is left running, so `kill_backend` must take the lock and the handle away from it.
  std::this_thread::sleep_for(50ms);  // the watcher has looked a few times

  ::testing::internal::CaptureStderr();
  kill_backend(app_.handle());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tavrin] Killing backend process...\n[tavrin] Backend process killed and reaped\n");
  EXPECT_FALSE(std::filesystem::exists(backend_pid_path()));
  // "closed" shows the backend received SIGTERM and finished closing before it was killed.
  EXPECT_EQ(testing::read_text(closed), "closed");
  for (int child : children) EXPECT_TRUE(testing::process_gone(child)) << child;
  std::this_thread::sleep_for(100ms);
  // `kill_backend` took the handle first, so even after a wait the watcher emitted nothing and
  // wrote no report.
  EXPECT_TRUE(testing::payloads_of(app_, "backend-died").empty());
  EXPECT_TRUE(list_crash_reports(reports_).empty());

  // Again: nothing left to stop; the file is deleted once more.
  std::ofstream(backend_pid_path()) << "4242";
  ::testing::internal::CaptureStderr();
  kill_backend(app_.handle());
  // On the second call the handle is already retired, so nothing is stopped or printed.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(backend_pid_path()));
  // The retired marker stays in the slot, which keeps any later start from spawning a backend.
  EXPECT_TRUE(recorded()->is_retired());
}

TEST_F(BackendExitWatchTest, KillBackendWithoutStateOnlyDeletesThePidFile) {
  FakeApp bare;
  ::testing::internal::CaptureStderr();
  // An app without `SidecarChild` prints nothing, yet the pid file is still deleted.
  kill_backend(bare.handle());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(backend_pid_path()));
}

TEST_F(BackendExitWatchTest, WatcherEndsSilentlyOnceTheHostTookTheBackend) {
  RunningFakeBackend backend(testing::FakeEnv{{"FAKE_BACKEND_HANDSHAKE", "none"}});
  adopt(backend);
  std::atomic<bool> ended = false;
  // The watcher runs on a thread of the test's own, so the test joins it itself, and `ended` shows
  // that `watch_backend_exit` returned after finding the retired handle.
  auto watcher = webframe::Thread::spawn({}, [&] {
    watch_backend_exit(app_.handle(), "1", std::chrono::steady_clock::now(), 10ms);
    ended = true;
  });
  kill_backend(app_.handle());
  ASSERT_TRUE(watcher.value().join());
  EXPECT_TRUE(ended);
  EXPECT_TRUE(testing::payloads_of(app_, "backend-died").empty());
}

}  // namespace
}  // namespace tavrin
