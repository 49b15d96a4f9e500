/*
 * Runs the self-heal watcher against a fake application. Its run-event handler records each exit
 * request together with HealInFlight at that moment, and it applies the host's rule of keeping
 * code-less requests while a rebuild is in flight. The tests cover a boot signal, a rebuild on the
 * boot page, a rebuild on the backend origin, the case with no old window, and a failing build.
 */
#include "window/self_heal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "state/app_state.h"
#include "webframe/testing/fake_app.h"

namespace tavrin {
namespace {

using webframe::RunEvent;
using webframe::testing::FakeApp;

// Zero delays let the watcher act at once, since the waiting itself is not under test.
constexpr SelfHealDelays kNoDelay{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

class SelfHealTest : public ::testing::Test {
 protected:
  SelfHealTest() : app_(make_builder()) {
    // What the run-event handler sees: the flag at the moment of each exit
    // request, and the handler's suppression rule.
    app_.set_run_event_handler([this](const webframe::AppHandle& app, RunEvent& event) {
      if (event.kind() != RunEvent::Kind::ExitRequested) return;
      bool in_flight = app.state<HealInFlight>().get();
      requests_.push_back({event.exit_code(), in_flight});
      // Only a request without an exit code is kept while the flag is set. One carrying a code, as
      // the failed rebuild sends, goes through.
      if (!event.exit_code() && in_flight) event.prevent_exit();
    });
  }

  webframe::Builder make_builder() {
    webframe::Builder builder;
    // The application state is given origin_, so a test that stores an endpoint through origin_
    // changes the URL the rebuild picks.
    register_app_state(builder, {origin_, "token", "id", initial_integration_host(std::nullopt)});
    return builder;
  }

  // Runs the watcher on its own thread while this (main) thread serves its
  // main-thread work, and answers what it wrote to standard error.
  std::string run_watcher() {
    std::atomic<bool> done{false};
    ::testing::internal::CaptureStderr();
    std::thread watcher([&] {
      self_heal_main_window(app_.handle(), kNoDelay);
      done = true;
    });
    // The watcher's main-thread work runs only inside drain_main here, so this loop must keep
    // draining until the watcher finishes. It yields only when nothing was drained, which keeps
    // the loop from spinning hot.
    while (!done) {
      if (app_.drain_main() == 0) std::this_thread::yield();
    }
    watcher.join();
    // One last drain runs anything the watcher queued just before setting done.
    app_.drain_main();
    return ::testing::internal::GetCapturedStderr();
  }

  struct Request {
    std::optional<int> code;
    bool in_flight;
  };

  ManagedOrigin origin_;
  FakeApp app_;
  std::vector<Request> requests_;
};

TEST_F(SelfHealTest, ABootSignalLeavesEverythingAlone) {
  auto& window = app_.add_window("main", "app://localhost/index.html");
  app_.handle().state<FrontendBooted>().set(true);
  EXPECT_EQ(run_watcher(), "");
  EXPECT_FALSE(window.destroyed());
  EXPECT_TRUE(app_.built_windows().empty());
}

TEST_F(SelfHealTest, RebuildsOnTheBootPageAndKeepsTheApplicationAlive) {
  auto& old = app_.add_window("main", "app://localhost/index.html");
  old.set_theme(webframe::Theme::Light);
  std::string err = run_watcher();

  EXPECT_EQ(err, std::string("[tavrin] ") + kSelfHealStartLine + "\n[tavrin] " + kSelfHealDoneLine + "\n");
  EXPECT_TRUE(old.destroyed());
  ASSERT_EQ(app_.built_windows().size(), 1u);
  // With no endpoint stored, the recipe gets the boot page path index.html.
  EXPECT_EQ(app_.built_windows()[0].url, "index.html");
  EXPECT_EQ(app_.built_windows()[0].title, "Tavrin");
  // The destruction's exit request arrived while the rebuild was in flight
  // and was kept from ending the application.
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].code, std::nullopt);
  EXPECT_TRUE(requests_[0].in_flight);
  EXPECT_TRUE(app_.exit_requests().empty());
  EXPECT_FALSE(app_.handle().state<HealInFlight>().get());
  // The new window got the (default, dark) theme background.
  EXPECT_EQ(app_.window("main")->background(), (webframe::Color{10, 10, 10, 255}));
}

TEST_F(SelfHealTest, RebuildsOnTheBackendOriginOnceItIsKnown) {
  app_.add_window("main", "app://localhost/index.html");
  **origin_.endpoint->lock() = BackendEndpoint{"id", 47001};
  run_watcher();
  ASSERT_EQ(app_.built_windows().size(), 1u);
  EXPECT_EQ(app_.built_windows()[0].url, "http://127.0.0.1:47001");
}

TEST_F(SelfHealTest, WithoutAWindowItOnlyBuilds) {
  run_watcher();
  EXPECT_EQ(app_.built_windows().size(), 1u);
  // With no old window there is nothing to destroy, so no exit request arises at all.
  EXPECT_TRUE(requests_.empty());
}

TEST_F(SelfHealTest, AFailedRebuildExitsWithCodeOne) {
  app_.add_window("main", "app://localhost/index.html");
  app_.fail_builds("no display");
  std::string err = run_watcher();
  EXPECT_NE(err.find("[tavrin] Failed to recreate main window: no display\n"), std::string::npos) << err;
  EXPECT_FALSE(app_.handle().state<HealInFlight>().get());
  // Two requests arrive: the code-less one from destroying the old window, then code 1 after the
  // flag was cleared. The handler lets the second through, and it is the only exit the fake
  // records.
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[1].code, 1);
  EXPECT_FALSE(requests_[1].in_flight);
  EXPECT_EQ(app_.exit_requests(), (std::vector<std::optional<int>>{1}));
}

}  // namespace
}  // namespace tavrin
