/*
 * Tests on_run_event against a FakeApp. Each test destroys the only window or exits with a code,
 * delivers the queued events with deliver(), and then checks three things: what reached standard
 * error, the exit requests the fake recorded, and whether the backend pid file and the discovery
 * file still exist. The fixture writes both files first, so their absence afterwards shows that
 * the clean-up ran.
 */
#include "startup/run_events.h"

#include <gtest/gtest.h>

#include <fstream>

#include "state/app_state.h"
#include "testing/test_data_dir.h"
#include "webframe/testing/fake_app.h"

namespace tavrin {
namespace {

using webframe::testing::FakeApp;

class RunEventsTest : public ::testing::Test {
 protected:
  // The data folder is cleared before the two files are written, so each test starts with only
  // those files present.
  RunEventsTest() : app_(make_builder()) {
    testing::clear_test_data_dir();
    app_.set_run_event_handler(on_run_event);
    app_.add_window("main", "app://localhost/index.html");
    // Only the presence of these files matters; the clean-up is judged by whether they are
    // removed.
    std::ofstream(pid_file()) << "4242";
    std::ofstream(discovery_file()) << "{}";
  }

  static webframe::Builder make_builder() {
    webframe::Builder builder;
    register_app_state(builder, {ManagedOrigin{}, "token", "id", initial_integration_host(std::nullopt)});
    return builder;
  }

  std::filesystem::path pid_file() const { return testing::test_data_dir() / "backend.pid"; }
  std::filesystem::path discovery_file() const { return testing::test_data_dir() / "integration.json"; }

  // Delivers what is queued and answers what went to standard error.
  std::string deliver() {
    ::testing::internal::CaptureStderr();
    // Queued run events reach the handler only here, so standard error is captured around this
    // call alone.
    app_.drain_main();
    return ::testing::internal::GetCapturedStderr();
  }

  FakeApp app_;
};

TEST_F(RunEventsTest, AnOrdinaryCloseStopsTheBackendOnRequestAndAgainAtTheEnd) {
  ASSERT_TRUE(app_.window("main")->destroy().ok());
  EXPECT_EQ(deliver(), "[tavrin] ExitRequested — killing backend\n");
  EXPECT_EQ(app_.exit_requests(), (std::vector<std::optional<int>>{std::nullopt}));
  EXPECT_FALSE(std::filesystem::exists(pid_file()));
  EXPECT_FALSE(std::filesystem::exists(discovery_file()));

  // Both files are written again, so their removal after end_loop shows that the Exit event cleans
  // up on its own rather than relying on the first pass.
  std::ofstream(pid_file()) << "4242";
  std::ofstream(discovery_file()) << "{}";
  ::testing::internal::CaptureStderr();
  app_.end_loop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[tavrin] Exit — final cleanup\n");
  EXPECT_FALSE(std::filesystem::exists(pid_file()));
  EXPECT_FALSE(std::filesystem::exists(discovery_file()));
}

TEST_F(RunEventsTest, TheRebuildsOwnExitRequestIsRefusedAndChangesNothing) {
  // With the heal flag set, destroying the only window asks to exit without a code, which is the
  // one request the handler refuses.
  app_.handle().state<HealInFlight>().set(true);
  ASSERT_TRUE(app_.window("main")->destroy().ok());
  EXPECT_EQ(deliver(), "[tavrin] Exit request during white-window self-heal — suppressed (rebuild in flight)\n");
  EXPECT_EQ(app_.prevented_exit_requests(), (std::vector<std::optional<int>>{std::nullopt}));
  // A prevented request is recorded apart from the requests that went ahead.
  EXPECT_TRUE(app_.exit_requests().empty());
  EXPECT_TRUE(std::filesystem::exists(pid_file())) << "the backend keeps running";
  EXPECT_TRUE(std::filesystem::exists(discovery_file()));
}

TEST_F(RunEventsTest, AnExitWithACodeIsNeverRefused) {
  app_.handle().state<HealInFlight>().set(true);
  // A request with code 1 skips the refusal even while the heal flag is set.
  ASSERT_TRUE(app_.handle().exit(1).ok());
  EXPECT_EQ(deliver(), "[tavrin] ExitRequested — killing backend\n");
  EXPECT_EQ(app_.exit_requests(), (std::vector<std::optional<int>>{1}));
  EXPECT_FALSE(std::filesystem::exists(pid_file()));
  EXPECT_FALSE(std::filesystem::exists(discovery_file()));
}

}  // namespace
}  // namespace tavrin
