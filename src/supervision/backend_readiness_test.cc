/*
 * Tests the readiness probe against a fake backend on a real local port: refusals before an
 * answer, a wrong token, a refused navigation, a stop while waiting, a closed port and proxy
 * variables in the environment. `await_backend_ready` only queues its window job, so tests drain
 * the main-thread queue of `FakeApp` before checking navigations and events.
 */
#include "supervision/backend_readiness.h"

#include <gtest/gtest.h>

#include "supervision/backend_exit_watch.h"
#include "supervision/testing/supervision_test_support.h"
#include "testing/test_data_dir.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::RunningFakeBackend;
using webframe::Json;
using webframe::testing::FakeApp;

// Twenty attempts 10 ms apart, so refusals cost little, while each request may still take the full
// 2 s.
constexpr ReadinessSettings kQuick{20, 10ms, 2000ms};

class BackendReadinessTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::clear_test_data_dir(); }
  std::string origin(uint16_t port) const { return "http://127.0.0.1:" + std::to_string(port); }
  FakeApp app_{testing::supervised_builder()};
};

TEST_F(BackendReadinessTest, ReadyAfterRefusalsMovesTheWindowAndEmitsOnce) {
  // The fake answers 503 to its first three probes, then 200, as the request log checked below
  // shows.
  RunningFakeBackend backend(testing::FakeEnv{{"FAKE_BACKEND_NOT_READY", "3"}});
  auto& main = app_.add_window("main", "app://localhost/index.html");
  main.set_theme(webframe::Theme::Light);

  await_backend_ready(app_.handle(), testing::kTestToken, testing::kTestLaunchId, backend.port(), kQuick);
  // Ready at once; the window moves, and the pages hear of it, when the main
  // thread runs its jobs.
  EXPECT_TRUE(app_.handle().state<BackendReady>().get());
  EXPECT_TRUE(main.navigations().empty());
  EXPECT_TRUE(testing::payloads_of(app_, "backend-ready").empty());
  // Exactly one job was queued: the navigation and `backend-ready` of
  // `move_main_window_to_backend`.
  EXPECT_EQ(app_.drain_main(), 1u);

  EXPECT_EQ(main.navigations(), std::vector<std::string>{origin(backend.port())});
  // A light theme gives opaque white for both the window and its web view.
  EXPECT_EQ(main.background(), (webframe::Color{255, 255, 255, 255}));
  EXPECT_EQ(main.webview_background(), (webframe::Color{255, 255, 255, 255}));
  auto ready = testing::payloads_of(app_, "backend-ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_TRUE(ready[0].is_number_unsigned());
  EXPECT_EQ(ready[0], backend.port());
  EXPECT_TRUE(app_.handle().state<BackendReady>().get());
  EXPECT_EQ(testing::host_log_text(), "Backend ready on port " + std::to_string(backend.port()) + "\n");
  EXPECT_TRUE(testing::eventually([&] { return backend.request_log().find(" 200\n") != std::string::npos; }));
  EXPECT_EQ(backend.request_log(),
            "GET /api/readiness 503\nGET /api/readiness 503\nGET /api/readiness 503\nGET /api/readiness 200\n");
}

TEST_F(BackendReadinessTest, WrongTokenNeverBecomesReady) {
  RunningFakeBackend backend;
  auto& main = app_.add_window("main", "app://localhost/index.html");

  // Two attempts 500 ms apart: the logged budget is 2 × 500 ms = 1000 ms, cut to whole seconds as
  // 1s.
  await_backend_ready(app_.handle(), "wrong-token", testing::kTestLaunchId, backend.port(), {2, 500ms, 2000ms});

  EXPECT_TRUE(main.navigations().empty());
  EXPECT_EQ(testing::payloads_of(app_, "backend-failed"), std::vector<Json>{nullptr});
  EXPECT_TRUE(testing::payloads_of(app_, "backend-ready").empty());
  EXPECT_FALSE(app_.handle().state<BackendReady>().get());
  EXPECT_EQ(testing::host_log_text(), "Backend failed to become ready within 1s on port " +
                                          std::to_string(backend.port()) + " — see sidecar-stderr.log\n");
  // Each attempt is refused with 401, and no more than `attempts` requests are made.
  EXPECT_EQ(backend.request_log(), "GET /api/readiness 401\nGET /api/readiness 401\n");
}

TEST_F(BackendReadinessTest, WithoutAMainWindowTheEventStillGoesOut) {
  RunningFakeBackend backend;
  await_backend_ready(app_.handle(), testing::kTestToken, testing::kTestLaunchId, backend.port(), kQuick);
  app_.drain_main();
  EXPECT_EQ(testing::payloads_of(app_, "backend-ready"), std::vector<Json>{backend.port()});
  EXPECT_TRUE(app_.handle().state<BackendReady>().get());
}

TEST_F(BackendReadinessTest, RefusedNavigationLeavesTheBackendNotReady) {
  RunningFakeBackend backend;
  auto& main = app_.add_window("main", "app://localhost/index.html");
  // Every navigation of this window now fails with this message, which the host log must carry.
  main.fail_navigation("refused by the toolkit");

  await_backend_ready(app_.handle(), testing::kTestToken, testing::kTestLaunchId, backend.port(), kQuick);
  app_.drain_main();

  EXPECT_EQ(testing::payloads_of(app_, "backend-failed"), std::vector<Json>{nullptr});
  EXPECT_TRUE(testing::payloads_of(app_, "backend-ready").empty());
  EXPECT_FALSE(app_.handle().state<BackendReady>().get());
  EXPECT_NE(testing::host_log_text().find("Failed to navigate to managed origin: refused by the toolkit\n"),
            std::string::npos);
}

// The host stops the backend while the probe waits for it (the host exits):
// the probe ends at once, and tells nobody.
TEST_F(BackendReadinessTest, StoppingTheBackendEndsTheProbeSilently) {
  RunningFakeBackend backend;
  // Refused again and again, with pauses longer than any test runs.
  ASSERT_TRUE(spawn_readiness_thread(app_.handle(), "wrong-token", testing::kTestLaunchId, backend.port(),
                                     {360, std::chrono::hours(1), 2000ms})
                  .ok());
  // Waits for the first refusal, after which the probe sits in its hour-long pause.
  ASSERT_TRUE(testing::eventually([&] { return !backend.request_log().empty(); }));
  kill_backend(app_.handle());  // returns once the probe has ended
  app_.drain_main();
  // The stop woke the pause: no second request, no event, no log line, and the backend never
  // counted as ready.
  EXPECT_EQ(backend.request_log(), "GET /api/readiness 401\n");
  EXPECT_TRUE(app_.emitted().empty());
  EXPECT_EQ(testing::host_log_text(), "");
  EXPECT_FALSE(app_.handle().state<BackendReady>().get());
}

TEST_F(BackendReadinessTest, ProbeGivesUpOnAClosedPort) {
  // The port of a fake backend that has already shut down, so connections to it are refused.
  uint16_t port;
  {
    RunningFakeBackend gone;
    port = gone.port();
  }
  auto start = std::chrono::steady_clock::now();
  StoppableThreads running;
  EXPECT_FALSE(probe_backend_readiness(port, testing::kTestToken, testing::kTestLaunchId, {3, 10ms, 2000ms}, running));
  // Well under the 2 s request limit: a refused connection fails at once rather than waiting out
  // the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(BackendReadinessTest, ProxiesOfTheEnvironmentAreNotUsed) {
  RunningFakeBackend backend;
  // Nothing listens at the proxy's address: were it used, the probe would fail.
  const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* name : kProxyVariables) ::setenv(name, "http://127.0.0.1:1", 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  StoppableThreads running;
  const bool ready =
      probe_backend_readiness(backend.port(), testing::kTestToken, testing::kTestLaunchId, kQuick, running);
  // Cleared before the check, so later tests run without these variables whatever the outcome.
  for (const char* name : kProxyVariables) ::unsetenv(name);
  EXPECT_TRUE(ready);
}

}  // namespace
}  // namespace tavrin
