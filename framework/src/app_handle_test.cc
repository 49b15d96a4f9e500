// The application handle over the test double: main-thread jobs, exit
// requests and run events, window lookup.
#include "webframe/app_handle.h"

#include <gtest/gtest.h>

#include <thread>

#include "webframe/testing/fake_app.h"

namespace webframe {
namespace {

using testing::FakeApp;

// run_on_main only queues the job. It runs when the test drains the queue, and drain_main reports
// how many jobs it ran.
TEST(AppHandleTest, MainThreadJobsRunWhenDrainedAndFailAfterTheLoop) {
  FakeApp app;
  int ran = 0;
  ASSERT_TRUE(app.handle().run_on_main([&] { ++ran; }).ok());
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(app.drain_main(), 1u);
  EXPECT_EQ(ran, 1);

  // From another thread, on_main waits for the main thread to drain.
  ErrorOr<std::monostate> from_worker = Error("not run");
  // The worker blocks inside on_main until this thread drains its job, so the test spins until one
  // drain runs exactly that job.
  std::thread worker([&] { from_worker = app.handle().on_main([&] { ++ran; }); });
  while (app.drain_main() == 0) std::this_thread::yield();
  worker.join();
  EXPECT_TRUE(from_worker.ok());
  EXPECT_EQ(ran, 2);

  // Once the loop has ended, both posting a job and requesting an exit fail, and the job error
  // carries kLoopEnded.
  app.end_loop();
  auto late = app.handle().run_on_main([&] { ++ran; });
  ASSERT_TRUE(late.is_error());
  EXPECT_EQ(late.error().message(), kLoopEnded);
  EXPECT_TRUE(app.handle().exit(0).is_error());
}

// The handler vetoes only requests without a code. Closing the last window is such a request,
// while exit(3) carries a code and goes through.
TEST(AppHandleTest, ExitRequestsReachTheHandlerWhichMayPreventThem) {
  FakeApp app;
  std::vector<std::optional<int>> seen;
  bool prevent_codeless = true;
  app.set_run_event_handler([&](const AppHandle&, RunEvent& event) {
    if (event.kind() != RunEvent::Kind::ExitRequested) return;
    seen.push_back(event.exit_code());
    if (!event.exit_code() && prevent_codeless) event.prevent_exit();
  });
  app.add_window("main", "index.html");

  // Destroying the last window asks to exit without a code.
  ASSERT_TRUE(app.handle().get_window("main")->destroy().ok());
  EXPECT_EQ(app.handle().get_window("main"), nullptr);
  app.drain_main();
  ASSERT_TRUE(app.handle().exit(3).ok());
  app.drain_main();

  // The handler saw both requests, but the fake records the codeless one as prevented and only
  // code 3 as a real exit request.
  EXPECT_EQ(seen, (std::vector<std::optional<int>>{std::nullopt, 3}));
  EXPECT_EQ(app.prevented_exit_requests(), (std::vector<std::optional<int>>{std::nullopt}));
  EXPECT_EQ(app.exit_requests(), (std::vector<std::optional<int>>{3}));
}

TEST(AppHandleTest, WindowsAreBuiltAndLookedUpByLabel) {
  FakeApp app;
  WindowRecipe recipe;
  recipe.label = "main";
  recipe.url = "index.html";
  auto built = app.handle().build_window(recipe);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built.value()->url().value(), "app://localhost/index.html");
  // A second window with the same label fails.
  EXPECT_TRUE(app.handle().build_window(recipe).is_error());
  // After fail_builds, every build fails with the given message. Only the first successful build
  // stays in built_windows.
  app.fail_builds("no display");
  recipe.label = "other";
  auto failed = app.handle().build_window(recipe);
  ASSERT_TRUE(failed.is_error());
  EXPECT_EQ(failed.error().message(), "no display");
  EXPECT_EQ(app.built_windows().size(), 1u);
}

// The grant allows plugin:event|listen only for windows matching "main", so calls from the main
// window pass the access check.
TEST(AppHandleTest, EmitsAreRecordedAndSubscriptionsChecked) {
  AppContext context = FakeApp::default_context();
  GrantEntry local;
  local.window_patterns = {"main"};
  context.grant.allowed["plugin:event|listen"] = {local};
  FakeApp app(Builder(), context);
  app.add_window("main", "app://localhost/index.html");
  // A successful listen answers JSON null. A negative id is rejected as not being a listener
  // number.
  EXPECT_EQ(app.call("plugin:event|listen", Json{{"event", "ping"}, {"id", 1}})->answer()->text, "null");
  EXPECT_EQ(app.call("plugin:event|listen", Json{{"event", "ping"}, {"id", -1}})->answer()->text,
            "command plugin:event|listen: expected a listener number for argument `id`");
  EXPECT_EQ(app.call("plugin:event|listen", Json{{"id", 2}})->answer()->text,
            "command plugin:event|listen: missing required argument `event`");

  // Emitting from another thread is still recorded, with the payload kept as JSON rather than
  // text.
  std::thread([&] { app.handle().emit("ping", Json{{"n", 1}}); }).join();
  ASSERT_EQ(app.emitted().size(), 1u);
  EXPECT_EQ(app.emitted()[0].event, "ping");
  EXPECT_EQ(app.emitted()[0].payload, (Json{{"n", 1}}));
}

}  // namespace
}  // namespace webframe
