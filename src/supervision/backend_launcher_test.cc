#include "supervision/backend_launcher.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "crash/crash_queue.h"
#include "supervision/backend_process.h"
#include "supervision/packaged_self_check.h"
#include "supervision/testing/supervision_test_support.h"
#include "testing/test_data_dir.h"
#include "webframe/thread.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::FakeBackendEnv;
using webframe::Json;
using webframe::testing::FakeApp;

// What the fake backend writes as it ends with FAKE_BACKEND_LAST_LINES=count.
std::string last_lines(int count) {
  std::string text;
  for (int line = 1; line <= count; ++line) text += "last line " + std::to_string(line) + "\n";
  return text;
}

const std::string kCanonical =
    R"({"engines":[{"engine":"ner","status":"ok"},{"engine":"ner-r","status":"ok"},{"engine":"slm","status":"ok"},{"engine":"ocr","status":"ok"}],"status":"ok"})";

class BackendLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::clear_test_data_dir();
    ::unsetenv("APPDIR");
    std::filesystem::create_directories(resources_ / "backend");
    std::filesystem::create_symlink(testing::fake_backend_path(), executable());
    settings_.stale_pause = 1ms;
    settings_.self_check_budget = settings_.self_check_retry_budget = 5s;
    settings_.handshake_wait = 5s;
    settings_.readiness = {100, 20ms, 2000ms};
    settings_.exit_watch_period = 20ms;
    settings_.resource_dir = resources_;
  }
  void TearDown() override { kill_backend(app_.handle()); }

  std::filesystem::path executable() const { return resources_ / "backend" / "tavrin-backend"; }
  LaunchConfig config(std::optional<std::string> integration_token = std::nullopt) const {
    return LaunchConfig{testing::kTestToken, testing::kTestLaunchId, "1.2.3", std::move(integration_token)};
  }
  // Runs the launcher on this thread; answers what it wrote to standard error.
  std::string launch(LaunchConfig launch_config) {
    ::testing::internal::CaptureStderr();
    TEST_launch_sidecar(app_.handle(), std::move(launch_config), settings_);
    return ::testing::internal::GetCapturedStderr();
  }
  std::string launch() { return launch(config()); }

  std::vector<Json> events(std::string_view name) const { return testing::payloads_of(app_, name); }
  std::optional<BackendEndpoint> endpoint() { return **app_.handle().state<ManagedOrigin>().endpoint->lock(); }
  std::optional<std::string> failure() { return **app_.handle().state<BackendFailure>().lock(); }
  std::shared_ptr<BackendProcess> recorded() { return **app_.handle().state<SidecarChild>().lock(); }
  std::optional<std::string> pid_file() const {
    if (!std::filesystem::exists(backend_pid_path())) return std::nullopt;
    return testing::read_text(backend_pid_path());
  }

  const std::filesystem::path resources_ = testing::test_data_dir() / "resources";
  LauncherSettings settings_;
  FakeApp app_{testing::supervised_builder()};
};

TEST_F(BackendLauncherTest, StartsTheBackendAndMovesTheWindowToIt) {
  for (std::optional<std::string> integration_token : {std::optional<std::string>(), std::optional<std::string>("int-token")}) {
    SetUp();
    FakeApp app(testing::supervised_builder());
    auto& main = app.add_window("main", "app://localhost/index.html");
    auto env_file = testing::test_data_dir() / "backend-env";
    FakeBackendEnv env;
    env.set("FAKE_BACKEND_ENV_FILE", env_file.string());
    std::ofstream(backend_pid_path()) << "not a pid";

    // Whoever started the launcher hears of the stored endpoint once.
    std::vector<std::optional<BackendEndpoint>> stored_when_told;
    LaunchEvents events{.endpoint_stored = [&] {
      stored_when_told.push_back(**app.handle().state<ManagedOrigin>().endpoint->lock());
    }};
    ::testing::internal::CaptureStderr();
    TEST_launch_sidecar(app.handle(), config(integration_token), settings_, events);
    std::string stderr_text = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(testing::eventually([&] { return testing::heard(app, "backend-ready"); }));

    auto backend = **app.handle().state<SidecarChild>().lock();
    ASSERT_TRUE(backend && !backend->is_retired());
    const std::string pid = std::to_string(backend->child()->pid());
    auto origin = **app.handle().state<ManagedOrigin>().endpoint->lock();
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->launch_id, testing::kTestLaunchId);
    const std::string port = std::to_string(origin->port);
    EXPECT_EQ(stored_when_told, std::vector<std::optional<BackendEndpoint>>{origin});

    EXPECT_EQ(pid_file(), pid);
    EXPECT_NE(stderr_text.find("[tavrin] Wrote PID " + pid + " to " + backend_pid_path().string() + "\n"),
              std::string::npos);
    EXPECT_NE(stderr_text.find("[backend] starting fake backend\n"), std::string::npos);
    EXPECT_EQ(stderr_text.find(testing::kTestLaunchId), std::string::npos);  // the handshake is not echoed
    EXPECT_EQ(testing::host_log_text(), "Packaged engine import self-check passed: " + kCanonical +
                                            "\nSpawning backend: " + executable().string() + "\nBackend spawned (pid " +
                                            pid + "), waiting for owned listener\nBackend ready on port " + port +
                                            "\n");
    EXPECT_EQ(main.navigations(), std::vector<std::string>{"http://127.0.0.1:" + port});
    EXPECT_EQ(testing::payloads_of(app, "backend-ready"), std::vector<Json>{origin->port});
    EXPECT_TRUE(testing::payloads_of(app, "backend-failed").empty());
    EXPECT_EQ(testing::read_text(logs_dir() / "sidecar-stdout.log"), "starting fake backend\nsidecar listener bound\n");

    std::string expected_env =
        "HF_HUB_OFFLINE=1\nTRANSFORMERS_OFFLINE=1\nPYTHONUTF8=1\nTAVRIN_API_TOKEN=test-token\n"
        "TAVRIN_NATIVE_LAUNCH_ID=test-launch-id\n";
    if (integration_token) expected_env += "TAVRIN_INTEGRATION_TOKEN=" + *integration_token + "\n";
    expected_env += "HF_HUB_DISABLE_SYMLINKS_WARNING=1\n";
    EXPECT_EQ(testing::read_text(env_file), expected_env);

    kill_backend(app.handle());
    EXPECT_FALSE(pid_file());
  }
}

// The host's exit handling stops the backend, and the process ends right
// after: by then what the backend wrote as it stopped is in its log, and no
// reader of its output is left running into the end of the process (a test
// process destroys its static objects, the data directory's path among them).
TEST_F(BackendLauncherTest, TheBackendsLastLinesAreLoggedBeforeTheHostEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr int kLastLines = 2000;
  FakeBackendEnv env;
  env.set("FAKE_BACKEND_LAST_LINES", std::to_string(kLastLines));
  EXPECT_EXIT(
      {
        launch();
        if (!testing::eventually([&] { return testing::heard(app_, "backend-ready"); })) std::_Exit(3);
        kill_backend(app_.handle());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(testing::read_text(logs_dir() / kSidecarStderrLog).ends_with(last_lines(kLastLines)));
}

// A process the backend started that left its process group keeps the
// backend's output open after the backend is stopped. The stop does not wait
// for it for long, and afterwards the host reads none of the pipes: the
// leftover's next line finds its pipe closed.
TEST_F(BackendLauncherTest, ALeftoverOfTheBackendHoldsNoStopUp) {
  const auto leftover_pid = testing::test_data_dir() / "leftover";
  FakeBackendEnv env;
  env.set("FAKE_BACKEND_LEFTOVER_PID", leftover_pid.string());
  launch();
  ASSERT_TRUE(testing::eventually([&] { return testing::heard(app_, "backend-ready"); }));
  const std::vector<int> leftover = testing::wait_for_pids(leftover_pid, 1);
  ASSERT_EQ(leftover.size(), 1u);
  ASSERT_TRUE(testing::eventually(
      [&] { return testing::read_text(logs_dir() / kSidecarStderrLog).find("leftover\n") != std::string::npos; }));
  ::testing::internal::CaptureStderr();
  kill_backend(app_.handle());
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(testing::process_gone(leftover[0])) << "its pipe is still read";
  ::kill(leftover[0], SIGKILL);
}

// Once the host stopped the backend, no thread of its supervision runs: not
// the output readers, the exit watcher or the readiness probe.
TEST_F(BackendLauncherTest, NoThreadOfTheSupervisionOutlivesTheStop) {
  const auto threads = [] {
    // Every thread but the one that forks children: it serves the process
    // for its whole life.
    size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
      if (testing::read_text(task.path() / "comm") != "child-spawner\n") ++count;
    return count;
  };
  // Whatever starts along with a process's first thread (ThreadSanitizer's
  // own) is counted before, too.
  std::thread([] {}).join();
  const size_t before = threads();
  FakeBackendEnv env;
  env.set("FAKE_BACKEND_NOT_READY", "1000000");  // the probe goes on
  launch();
  ASSERT_TRUE(testing::eventually([&] { return threads() >= before + 4; }));
  ::testing::internal::CaptureStderr();
  kill_backend(app_.handle());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(threads(), before);
}

TEST_F(BackendLauncherTest, SelfCheckOutcomes) {
  const std::string retry_line =
      "Packaged engine self-check timed out — retrying once with a doubled budget (first boot after an update can be "
      "slow)";
  struct Case {
    testing::FakeEnv env;
    std::chrono::milliseconds budget, retry_budget;
    std::vector<std::string> log;  // without the lines of a started backend
    std::optional<std::string> failure;
  } cases[] = {
      {{{"FAKE_BACKEND_CHECK_EXIT", "1"}}, 5s, 5s,
       {"ERROR: Packaged engine import self-check failed (nonzero)"}, "engine_import"},
      {{{"FAKE_BACKEND_CHECK_ANSWER", R"({"status":"ok","engines":[]})"}}, 5s, 5s,
       {"ERROR: Packaged engine import self-check failed (malformed)"}, "engine_import"},
      {{{"FAKE_BACKEND_CHECK_SLEEP_MS", "60000"}}, 200ms, 400ms,
       {retry_line, "ERROR: Packaged engine import self-check failed (timeout)"}, "engine_import_timeout"},
      // The first run needs the time to leave its marker before it is stopped.
      {{{"FAKE_BACKEND_CHECK_SLEEP_MS", "60000"}, {"FAKE_BACKEND_CHECK_SLOW_MARKER", "slow-once"}}, 1s, 5s,
       {retry_line, "Packaged engine import self-check passed: " + kCanonical}, std::nullopt},
  };
  for (const auto& c : cases) {
    SetUp();
    FakeApp app(testing::supervised_builder());
    FakeBackendEnv env;
    for (const auto& [name, value] : c.env)
      env.set(name, name == "FAKE_BACKEND_CHECK_SLOW_MARKER" ? (testing::test_data_dir() / value).string() : value);
    settings_.self_check_budget = c.budget;
    settings_.self_check_retry_budget = c.retry_budget;

    ::testing::internal::CaptureStderr();
    TEST_launch_sidecar(app.handle(), config(), settings_);
    ::testing::internal::GetCapturedStderr();

    std::string log = testing::host_log_text();
    std::string expected;
    for (const auto& line : c.log) expected += line + "\n";
    EXPECT_TRUE(log.starts_with(expected)) << log;
    EXPECT_EQ(**app.handle().state<BackendFailure>().lock(), c.failure);
    if (c.failure) {
      EXPECT_EQ(log, expected);
      EXPECT_EQ(testing::payloads_of(app, "backend-failed"), std::vector<Json>{nullptr});
      EXPECT_FALSE(pid_file());
      EXPECT_EQ(**app.handle().state<SidecarChild>().lock(), nullptr);
    } else {
      EXPECT_TRUE(testing::eventually([&] { return testing::heard(app, "backend-ready"); }));
    }
    kill_backend(app.handle());
  }
}

TEST_F(BackendLauncherTest, MissingExecutableFailsTheSelfCheck) {
  std::filesystem::remove(executable());
  launch();
  EXPECT_EQ(testing::host_log_text(), "ERROR: Packaged engine import self-check failed (spawn)\n");
  EXPECT_EQ(failure(), "engine_import");
  EXPECT_EQ(events("backend-failed"), std::vector<Json>{nullptr});
}

TEST_F(BackendLauncherTest, HandshakeFaultsStopTheBackend) {
  const std::string refused = "Backend listener message failed launch-identity validation";
  struct Case {
    testing::FakeEnv env;
    std::chrono::milliseconds wait;
    std::string reason;
  } cases[] = {
      {{{"FAKE_BACKEND_HANDSHAKE", "none"}}, 300ms,
       "Backend did not report its listener: timed out waiting on channel"},
      // The wait ends as soon as the backend's output closes.
      {{{"FAKE_BACKEND_HANDSHAKE", "none"}, {"FAKE_BACKEND_EXIT_AFTER_MS", "0"}}, 60s,
       "Backend did not report its listener: channel is empty and sending half is closed"},
      {{{"FAKE_BACKEND_HANDSHAKE", R"(TAVRIN_SIDECAR_BOUND {"port":{port},"launch_id":"test-launch-iX"})"}}, 30s,
       refused},
      {{{"FAKE_BACKEND_HANDSHAKE", R"(TAVRIN_SIDECAR_BOUND {"port":{port},"launch_id":"test-launch-id "})"}}, 30s,
       refused},
      {{{"FAKE_BACKEND_HANDSHAKE", R"(TAVRIN_SIDECAR_BOUND [0,"test-launch-id"])"}}, 30s, refused},
  };
  for (const auto& c : cases) {
    SetUp();
    FakeApp app(testing::supervised_builder());
    FakeBackendEnv env;
    for (const auto& [name, value] : c.env) env.set(name, value);
    settings_.handshake_wait = c.wait;
    auto start = std::chrono::steady_clock::now();
    bool told = false;
    ::testing::internal::CaptureStderr();
    TEST_launch_sidecar(app.handle(), config(), settings_, {.endpoint_stored = [&] { told = true; }});
    std::string stderr_text = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(told) << "endpoint reported stored: " << c.reason;

    std::string log = testing::host_log_text();
    EXPECT_TRUE(log.ends_with("waiting for owned listener\n" + c.reason + "\n")) << log;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << c.reason;
    EXPECT_EQ(testing::payloads_of(app, "backend-failed"), std::vector<Json>{nullptr}) << c.reason;
    EXPECT_FALSE(**app.handle().state<ManagedOrigin>().endpoint->lock());
    EXPECT_FALSE(**app.handle().state<BackendFailure>().lock());
    EXPECT_TRUE((**app.handle().state<SidecarChild>().lock())->is_retired());
    EXPECT_FALSE(pid_file());
    EXPECT_NE(stderr_text.find("[tavrin] Killing backend process...\n[tavrin] Backend process killed and reaped\n"),
              std::string::npos);
  }
}

TEST_F(BackendLauncherTest, StaleBackendIsClearedFirst) {
  auto child_pids = testing::test_data_dir() / "stale-children";
  testing::RunningFakeBackend stale(
      testing::FakeEnv{{"FAKE_BACKEND_CHILDREN", "1"}, {"FAKE_BACKEND_CHILD_PIDS", child_pids.string()}});
  auto children = testing::wait_for_pids(child_pids, 1);
  ASSERT_EQ(children.size(), 1u);
  auto stale_process = stale.release();
  std::ofstream(backend_pid_path()) << " " << stale_process->pid() << "\r\n";

  std::string stderr_text = launch();
  // Threads must not outlive the test (its process ends with static
  // destructors, the host's with _exit).
  ASSERT_TRUE(testing::eventually([&] { return testing::heard(app_, "backend-ready"); }));
  EXPECT_TRUE(stderr_text.starts_with("[tavrin] Killing stale backend PID " + std::to_string(stale_process->pid()) +
                                      "\n"))
      << stderr_text;
  EXPECT_EQ(stale_process->wait().release_value().signal, SIGKILL);
  EXPECT_TRUE(testing::process_gone(children[0]));
  ASSERT_TRUE(recorded() && !recorded()->is_retired());
  EXPECT_EQ(pid_file(), std::to_string(recorded()->child()->pid()));
}

TEST_F(BackendLauncherTest, ExitDuringTheStartStillStopsTheBackend) {
  // The pid file is written while the launcher holds the backend's slot, so
  // a stop that sees the file also finds the backend recorded.
  FakeBackendEnv env;
  env.set("FAKE_BACKEND_HANDSHAKE", "none");
  auto launcher = webframe::Thread::spawn({}, [this] { TEST_launch_sidecar(app_.handle(), config(), settings_); });
  // The file is created before its text is written.
  ASSERT_TRUE(testing::eventually([&] { return !pid_file().value_or("").empty(); }));
  std::string pid = *pid_file();
  ::testing::internal::CaptureStderr();
  kill_backend(app_.handle());
  std::string stderr_text = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(launcher.value().join());
  EXPECT_NE(stderr_text.find("[tavrin] Killing backend process..."), std::string::npos);
  EXPECT_TRUE(testing::process_gone(std::stoi(pid)));
  EXPECT_FALSE(pid_file());
}

TEST_F(BackendLauncherTest, NoBackendStartsOnceTheHostStoppedSupervision) {
  kill_backend(app_.handle());  // the host is exiting
  launch();
  EXPECT_TRUE(testing::host_log_text().ends_with("Backend start skipped: the host is shutting down\n"));
  EXPECT_FALSE(pid_file());
  EXPECT_TRUE(recorded()->is_retired());
}

TEST_F(BackendLauncherTest, BackendThatDiesAfterTheStartIsReported) {
  std::filesystem::create_directories(testing::test_data_dir() / "crash-reports");
  std::ofstream(testing::test_data_dir() / "crash-reports" / ".enabled") << "";
  FakeBackendEnv env;
  // Timed from its ready answer: a slow machine (or a sanitizer) must not let
  // the backend die before the host saw it ready.
  env.set("FAKE_BACKEND_EXIT_AFTER_MS", "300").set("FAKE_BACKEND_EXIT_AFTER_READY", "1");
  env.set("FAKE_BACKEND_EXIT_CODE", "5").set("FAKE_BACKEND_LAST_LINES", "2000");
  launch();
  ASSERT_TRUE(testing::eventually([&] { return testing::heard(app_, "backend-died"); }));
  // The report points to the log, which holds the backend's last words by then.
  EXPECT_TRUE(testing::read_text(logs_dir() / kSidecarStderrLog).ends_with(last_lines(2000)));
  EXPECT_EQ(events("backend-ready").size(), 1u);
  EXPECT_EQ(events("backend-died"), std::vector<Json>{nullptr});
  EXPECT_FALSE(app_.handle().state<BackendReady>().get());
  EXPECT_TRUE(endpoint());  // kept
  auto reports = list_crash_reports(testing::test_data_dir() / "crash-reports");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Json::parse(testing::read_text(reports[0]))["report"]["context"]["exit_code"], 5);
  EXPECT_TRUE(pid_file());  // left for the next start
}

}  // namespace
}  // namespace tavrin
