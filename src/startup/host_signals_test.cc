// The real host on an X server (Xvfb) with the stand-in backend, ended from
// outside: a termination signal takes the same way out as closing the window
// (the backend, its pid file, the discovery file, the broker and the
// single-instance rendezvous all go), and a host killed without any exit
// handling still takes its backend along.
//
// The integration is switched on by the test pages, so the broker and its
// discovery file exist; its setting lives in a private Secret Service.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "testing/private_secret_service.h"
#include "testing/shell_command.h"
#include "testing/test_hosts.h"
#include "testing/text_and_waits.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kIntegrationOn = "GET /__probe/integration/true/true 200\n";

bool accepts_connections(uint16_t port) {
  return shell("curl -s --noproxy '*' -o /dev/null --max-time 5 http://127.0.0.1:" + std::to_string(port) +
               "/v1/info")
      .has_value();
}

// Whether another process could take the single-instance lock now.
bool lock_is_free(const fs::path& lock) {
  int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Polls until the process group `group` has no process left. Orphans come
// to this test process (a subreaper), which reaps them as it polls.
bool group_gone_within(pid_t group, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    while (::waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    if (!process_exists(-group)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

class HostSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    if (!installed("curl")) GTEST_SKIP() << "curl is not installed";
    // A backend left without its host is handed to this process, not to an
    // init that might never reap it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    secrets_.emplace("signals");
    if (!secrets_->unavailable().empty()) GTEST_SKIP() << secrets_->unavailable();
    // A parameterised test's name holds a '/', which would make the
    // sandbox's folders a level deeper than the one its end removes.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    sandbox_.emplace(name, test_host(TestPages::Integration));
  }
  void TearDown() override {
    sandbox_.reset();
    secrets_.reset();
  }

  fs::path discovery_file() const { return sandbox_->data_dir() / "integration.json"; }
  fs::path rendezvous(const char* suffix) const {
    return sandbox_->root() / "run" / ("app.tavrin.native" + std::string(suffix));
  }

  struct Running {
    std::unique_ptr<HostProcess> host;
    pid_t backend = 0;
    uint16_t broker = 0;
  };

  // Starts the host and waits until its backend is ready and the page has
  // switched the integration on.
  Running start_running() {
    Running running{sandbox_->start()};
    if (!running.host) return running;
    EXPECT_TRUE(running.host->wait_for("Backend ready on port ", 60s)) << running.host->errors();
    EXPECT_TRUE(running.host->wait_for(kIntegrationOn, 60s)) << running.host->errors();
    running.backend = read_pid_file(sandbox_->backend_pid_file()).value_or(0);
    EXPECT_NE(running.backend, 0) << running.host->errors();
    std::string discovery = read_text(discovery_file());
    if (!discovery.empty()) running.broker = nlohmann::json::parse(discovery)["broker_port"];
    EXPECT_NE(running.broker, 0) << running.host->errors();
    EXPECT_TRUE(fs::exists(rendezvous("-sic"))) << "the single-instance socket";
    return running;
  }

  std::optional<PrivateSecretService> secrets_;
  std::optional<HostSandbox> sandbox_;
};

class TerminationSignalTest : public HostSignalsTest, public ::testing::WithParamInterface<int> {};

TEST_P(TerminationSignalTest, EndsTheHostThroughItsExitPath) {
  const int signal = GetParam();
  auto [host, backend, broker] = start_running();
  ASSERT_TRUE(host && backend && broker);
  ASSERT_TRUE(accepts_connections(broker));

  ASSERT_EQ(::kill(host->pid(), signal), 0);
  EXPECT_EQ(host->wait_exit(30s), 128 + signal) << host->errors();
  const std::string errors = host->errors();
  size_t requested = errors.find("[tavrin] ExitRequested — killing backend\n");
  size_t exited = errors.find("[tavrin] Exit — final cleanup\n");
  ASSERT_NE(requested, std::string::npos) << errors;
  ASSERT_NE(exited, std::string::npos) << errors;
  EXPECT_LT(requested, exited);
  EXPECT_NE(errors.find("Backend process killed and reaped"), std::string::npos) << errors;
  EXPECT_TRUE(group_gone_within(backend, 5s)) << "the backend's process group outlived the host";
  EXPECT_FALSE(fs::exists(sandbox_->backend_pid_file()));
  EXPECT_FALSE(fs::exists(discovery_file()));
  EXPECT_FALSE(accepts_connections(broker)) << "the broker still listens";
  EXPECT_FALSE(fs::exists(rendezvous("-sic"))) << "the single-instance socket stayed";
  EXPECT_TRUE(lock_is_free(rendezvous("-sim"))) << "the single-instance lock is still held";

  // The next start finds nothing left over.
  auto next = start_running();
  ASSERT_TRUE(next.host);
  std::string next_errors = next.host->errors();
  std::transform(next_errors.begin(), next_errors.end(), next_errors.begin(), ::tolower);
  EXPECT_EQ(next_errors.find("stale"), std::string::npos) << next.host->errors();
  ASSERT_EQ(::kill(next.host->pid(), SIGTERM), 0);
  EXPECT_EQ(next.host->wait_exit(30s), 128 + SIGTERM) << next.host->errors();
  EXPECT_TRUE(group_gone_within(next.backend, 5s));
}

INSTANTIATE_TEST_SUITE_P(EachSignal, TerminationSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(HostSignalsTest, AKilledHostTakesItsBackendAlong) {
  auto [host, backend, broker] = start_running();
  ASSERT_TRUE(host && backend);

  ASSERT_EQ(::kill(host->pid(), SIGKILL), 0);
  EXPECT_EQ(host->wait_exit(10s), 128 + SIGKILL);
  EXPECT_TRUE(group_gone_within(backend, 2s)) << "the backend's process group outlived the killed host";
}

}  // namespace
}  // namespace tavrin::testing
