/*
 * Checks the grant from build_remote_access_grant in two ways: by asking it to admit combinations
 * of command, window and page, and by inspecting its entries and empty fields directly.
 */
#include "window/remote_access_grant.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

struct Case {
  const char* command;
  const char* window;
  const char* page_url;
  bool admitted;
};

TEST(RemoteAccessGrant, AdmitsThreeCommandsInMainAtTheAssetOriginAndTheLoopback) {
  const webframe::AccessGrant grant = MUST(build_remote_access_grant());
  // The first rows admit the three commands at both origins in window main. The rest change one
  // thing at a time (scheme, host, address, window label, command or letter case), and each of
  // those must be refused.
  const Case cases[] = {
      {"plugin:app|version", "main", "app://localhost/index.html", true},
      {"plugin:event|listen", "main", "app://localhost/", true},
      {"plugin:event|unlisten", "main", "app://localhost/assets/x.js", true},
      {"plugin:app|version", "main", "http://127.0.0.1:5555/x?y", true},
      {"plugin:event|listen", "main", "http://127.0.0.1:5555/x?y#z", true},
      {"plugin:event|unlisten", "main", "http://127.0.0.1:1/", true},
      {"plugin:app|version", "main", "http://127.0.0.1/", true},  // any port, none included
      // Other schemes, hosts and addresses.
      {"plugin:app|version", "main", "https://127.0.0.1:1/", false},
      {"plugin:app|version", "main", "http://localhost:1/", false},
      {"plugin:event|listen", "main", "http://[::1]:1/", false},
      {"plugin:app|version", "main", "http://127.0.0.2:1/", false},
      {"plugin:app|version", "main", "http://127.0.0.1.example.com:1/", false},
      {"plugin:app|version", "main", "file:///index.html", false},
      // Other windows.
      {"plugin:app|version", "other", "app://localhost/index.html", false},
      {"plugin:event|listen", "other", "http://127.0.0.1:5555/", false},
      {"plugin:app|version", "Main", "app://localhost/index.html", false},
      // Other framework and plugin commands, and letter case.
      {"plugin:event|emit", "main", "app://localhost/index.html", false},
      {"plugin:event|emit_to", "main", "http://127.0.0.1:5555/", false},
      {"plugin:window|close", "main", "app://localhost/index.html", false},
      {"plugin:dialog|open", "main", "http://127.0.0.1:5555/", false},
      {"plugin:clipboard-manager|write_text", "main", "app://localhost/index.html", false},
      {"plugin:App|version", "main", "app://localhost/index.html", false},
      {"plugin:app|Version", "main", "http://127.0.0.1:5555/", false},
  };
  for (const Case& c : cases) {
    // The window label is passed as both the window and the webview. Any non-empty result from
    // admit counts as admitted.
    const bool admitted =
        !grant.admit(c.command, c.window, c.window, webframe::PageOrigin::of(c.page_url)).empty();
    EXPECT_EQ(admitted, c.admitted) << c.command << " in " << c.window << " at " << c.page_url;
  }
}

TEST(RemoteAccessGrant, HoldsSixEntriesAndLeavesApplicationCommandsAlone) {
  const webframe::AccessGrant grant = MUST(build_remote_access_grant());
  ASSERT_EQ(grant.allowed.size(), 3u);
  for (const auto& [command, entries] : grant.allowed) {
    ASSERT_EQ(entries.size(), 2u) << command;
    // The local entry comes first and carries no remote pattern. The second entry holds the
    // backend pattern, whose source keeps the text as written.
    EXPECT_FALSE(entries[0].remote.has_value()) << command;
    ASSERT_TRUE(entries[1].remote.has_value()) << command;
    EXPECT_EQ(entries[1].remote->source(), "http://127.0.0.1:*/*");
    for (const webframe::GrantEntry& entry : entries) {
      // No entry restricts webviews or carries a scope, so the window label and the remote pattern
      // are the only limits.
      EXPECT_EQ(entry.window_patterns, std::vector<std::string>{"main"});
      EXPECT_TRUE(entry.webview_patterns.empty());
      EXPECT_FALSE(entry.scope.has_value());
    }
  }
  EXPECT_TRUE(grant.denied.empty());
  EXPECT_TRUE(grant.command_scopes.empty());
  EXPECT_TRUE(grant.global_scopes.empty());
  EXPECT_FALSE(grant.application_permissions);
  // With application permissions off, an application command such as get_api_token is not covered
  // by the grant at all.
  EXPECT_FALSE(grant.covers("get_api_token"));
}

}  // namespace
}  // namespace tavrin
