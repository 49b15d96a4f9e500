/*
 * Checks guard_navigation against a table of URLs, first with no endpoint and then with one on
 * port 4123. It also checks that a poisoned endpoint lock denies both origins, and that the plugin
 * built from a ManagedOrigin sees later writes to that same origin.
 */
#include "window/navigation_guard.h"

#include <gtest/gtest.h>

#include "webframe/testing/fake_app.h"

namespace tavrin {
namespace {

using webframe::NavigationDecision;
using webframe::testing::FakeApp;

struct Case {
  const char* url;
  bool before;  // allowed while no endpoint is stored
  bool after;   // allowed once the endpoint is on port 4123
};

const Case kCases[] = {
    {"app://localhost/index.html", true, false},
    {"app://localhost/assets/x.js?v=2#top", true, false},
    {"http://127.0.0.1:4123/", false, true},
    {"http://127.0.0.1:4123/documents?id=3", false, true},
    {"http://127.0.0.1:9999/", false, false},
    {"http://localhost:4123/", false, false},
    {"https://127.0.0.1:4123/", false, false},
    {"http://127.0.0.1/", false, false},
    {"https://example.com/", false, false},
    {"about:blank", false, false},
    {"not a url", false, false},
};

TEST(NavigationGuardTest, BootPageFirstThenOnlyTheBackendOrigin) {
  ManagedOrigin origin;
  for (bool after : {false, true}) {
    // The endpoint is written once between the two passes, so the first pass sees no port and the
    // second sees 4123.
    if (after) **origin.endpoint->lock() = BackendEndpoint{"id", 4123};
    for (const auto& c : kCases) {
      bool allowed = after ? c.after : c.before;
      ::testing::internal::CaptureStderr();
      NavigationDecision decision = guard_navigation(c.url, origin);
      std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(decision, allowed ? NavigationDecision::Allow : NavigationDecision::Deny)
          << c.url << (after ? " after" : " before");
      // A denial must write exactly one line, with the prefix and a trailing newline; an allowed
      // URL must write nothing.
      EXPECT_EQ(err, allowed ? "" : "[tavrin] Blocked in-app navigation to " + std::string(c.url) + "\n");
    }
  }
}

TEST(NavigationGuardTest, APoisonedLockBlocksEverything) {
  ManagedOrigin origin;
  // Holding the lock while panicking leaves it poisoned, and the guard must then deny even the
  // boot page.
  EXPECT_ANY_THROW({
    auto held = origin.endpoint->lock();
    webframe::panic("launcher failed");
  });
  EXPECT_EQ(guard_navigation("app://localhost/index.html", origin), NavigationDecision::Deny);
  EXPECT_EQ(guard_navigation("http://127.0.0.1:4123/", origin), NavigationDecision::Deny);
}

TEST(NavigationGuardTest, ThePluginSharesTheApplicationsEndpoint) {
  ManagedOrigin origin;
  webframe::Builder builder;
  builder.plugin(managed_origin_plugin(origin));
  FakeApp app(std::move(builder));
  auto& window = app.add_window("main", "app://localhost/index.html");

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(window.navigate("http://127.0.0.1:4123/").ok());
  // navigate reports ok even when the plugin refuses, so the window's URL is what shows the
  // denial. After the endpoint is stored, the same request lands.
  EXPECT_EQ(window.url().value(), "app://localhost/index.html");
  **origin.endpoint->lock() = BackendEndpoint{"id", 4123};
  ASSERT_TRUE(window.navigate("http://127.0.0.1:4123/").ok());
  EXPECT_EQ(window.url().value(), "http://127.0.0.1:4123/");
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace tavrin
