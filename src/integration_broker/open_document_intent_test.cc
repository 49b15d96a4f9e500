/*
 * Tests request_open_document, which queues an open-document request for the main thread and
 * records the id in PendingIntegrationIntent. Nothing happens where the request is made; each
 * queued task runs on drain_main and emits one "integration-open-document" event whose payload
 * holds only the document id. An existing "main" window is restored, shown and focused. A missing
 * one is rebuilt, at the backend's origin or at index.html, and a failed rebuild is logged while
 * the event still goes out. The latest id is kept even when its lock is poisoned or the loop has
 * ended.
 */
#include "integration_broker/open_document_intent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration_broker/testing/broker_app.h"
#include "integration_broker/testing/poison.h"

namespace tavrin {
namespace {

using testing::BrokerApp;
using testing::host_log_text;
using ::testing::HasSubstr;
using webframe::Color;

// Collects the emitted document ids in emission order, and fails the test for any event of another
// name.
std::vector<std::string> opened_ids(const webframe::testing::FakeApp& app) {
  std::vector<std::string> ids;
  for (const auto& event : app.emitted()) {
    EXPECT_EQ(event.event, "integration-open-document");
    ids.push_back(event.payload.at("document_id").get<std::string>());
  }
  return ids;
}

TEST(OpenDocumentIntentTest, BringsAMinimizedWindowForward) {
  BrokerApp app;
  auto& main = app.fake.add_window("main", "http://127.0.0.1:4123/");
  main.set_minimized(true);
  ASSERT_TRUE(request_open_document(app.handle(), "doc-1").ok());
  EXPECT_TRUE(app.fake.emitted().empty()) << "delivered on the main thread, not in place";
  // Runs the tasks queued for the main thread; the window changes and the event only happen here.
  app.fake.drain_main();
  EXPECT_FALSE(main.minimized());
  EXPECT_EQ(main.show_count(), 1);
  EXPECT_EQ(main.focus_count(), 1);
  // "main" already exists, so no window is built.
  EXPECT_TRUE(app.fake.built_windows().empty());
  EXPECT_EQ(opened_ids(app.fake), std::vector<std::string>{"doc-1"});
  // The payload carries the document id and nothing else.
  EXPECT_EQ(app.fake.emitted()[0].payload.dump(), R"({"document_id":"doc-1"})");
}

TEST(OpenDocumentIntentTest, RebuildsAClosedWindowAtTheBackendsOrigin) {
  BrokerApp app;
  app.store_endpoint(4123);
  ASSERT_TRUE(request_open_document(app.handle(), "doc-1").ok());
  app.fake.drain_main();
  auto built = app.fake.built_windows();
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].label, "main");
  EXPECT_EQ(built[0].url, "http://127.0.0.1:4123");
  EXPECT_EQ(built[0].title, "Tavrin");
  EXPECT_EQ(built[0].inner_size, (webframe::Size{1280, 800}));
  EXPECT_EQ(built[0].min_inner_size, (webframe::Size{1024, 600}));
  EXPECT_TRUE(built[0].center);
  EXPECT_EQ(built[0].window_background, (Color{10, 10, 10, 255}));
  EXPECT_EQ(built[0].webview_background, (Color{10, 10, 10, 255}));
  // The fake window follows a dark theme: the theme's background is the dark one.
  EXPECT_EQ(app.fake.window("main")->background(), (Color{10, 10, 10, 255}));
  EXPECT_EQ(app.fake.window("main")->webview_background(), (Color{10, 10, 10, 255}));
  EXPECT_THAT(host_log_text(), HasSubstr("Main window recreated for an integration open-document intent\n"));
  EXPECT_EQ(opened_ids(app.fake), std::vector<std::string>{"doc-1"});
}

TEST(OpenDocumentIntentTest, RebuildsOnTheBootPageBeforeTheBackendIsKnown) {
  BrokerApp app;
  // No endpoint is stored, so the rebuilt window falls back to the bundled page.
  ASSERT_TRUE(request_open_document(app.handle(), "doc-1").ok());
  app.fake.drain_main();
  ASSERT_EQ(app.fake.built_windows().size(), 1u);
  EXPECT_EQ(app.fake.built_windows()[0].url, "index.html");
}

TEST(OpenDocumentIntentTest, AFailedRebuildIsLoggedAndTheEventStillGoesOut) {
  BrokerApp app;
  // Every window build now fails with this message, which the log line repeats after its colon.
  app.fake.fail_builds("no display");
  ASSERT_TRUE(request_open_document(app.handle(), "doc-1").ok());
  app.fake.drain_main();
  EXPECT_THAT(host_log_text(),
              HasSubstr("Failed to recreate the main window for an integration intent: no display\n"));
  EXPECT_EQ(opened_ids(app.fake), std::vector<std::string>{"doc-1"});
}

TEST(OpenDocumentIntentTest, EveryRequestIsDeliveredInOrderAndTheLastIdIsKept) {
  BrokerApp app;
  app.fake.add_window("main", "http://127.0.0.1:4123/");
  ASSERT_TRUE(request_open_document(app.handle(), "A").ok());
  // Quotes and non-ASCII bytes must survive the JSON payload unchanged.
  ASSERT_TRUE(request_open_document(app.handle(), "B \"quoted\" \xC3\xA9").ok());
  app.fake.drain_main();
  EXPECT_EQ(opened_ids(app.fake), (std::vector<std::string>{"A", "B \"quoted\" \xC3\xA9"}));
  // The first dereference goes through the lock guard, the second through the optional; only the
  // last id is kept.
  EXPECT_EQ(**app.handle().state<PendingIntegrationIntent>().lock(), "B \"quoted\" \xC3\xA9");
}

TEST(OpenDocumentIntentTest, APoisonedIntentLockStillDelivers) {
  BrokerApp app;
  app.fake.add_window("main", "http://127.0.0.1:4123/");
  // Leaves the intent lock poisoned; the request must still succeed and be delivered.
  testing::poison(app.handle().state<PendingIntegrationIntent>());
  EXPECT_TRUE(request_open_document(app.handle(), "doc-1").ok());
  app.fake.drain_main();
  EXPECT_EQ(opened_ids(app.fake), std::vector<std::string>{"doc-1"});
}

TEST(OpenDocumentIntentTest, FailsOnceTheLoopHasEndedButKeepsTheId) {
  BrokerApp app;
  // Once the loop has ended, the request reports an error, yet the id below was already stored
  // before the hand-off failed.
  app.fake.end_loop();
  auto requested = request_open_document(app.handle(), "doc-1");
  ASSERT_TRUE(requested.is_error());
  EXPECT_EQ(requested.error().message(), "the event loop is no longer running");
  EXPECT_EQ(**app.handle().state<PendingIntegrationIntent>().lock(), "doc-1");
}

}  // namespace
}  // namespace tavrin
