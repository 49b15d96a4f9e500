/*
 * Builds the real application context and checks what it holds. The tests then run calls through a
 * `FakeApp` bridge to show which framework commands the grant lets through, by command name,
 * window and page origin. Application commands are left to their own guards.
 */
#include "window/application_context.h"

#include <gtest/gtest.h>

#include "webframe/testing/fake_app.h"

namespace tavrin {
namespace {

using webframe::Answer;
using webframe::Json;
using webframe::testing::FakeApp;

TEST(BuildApplicationContext, AssemblesConfigurationPackageIconGrantAndAssets) {
  const webframe::AppContext context = build_application_context(kEmbeddedFrontend);
  EXPECT_EQ(context.config.version, "1.0.8");
  EXPECT_EQ(context.package.version.to_string(), "1.0.8");
  ASSERT_EQ(context.config.windows.size(), 1u);
  EXPECT_EQ(context.config.windows[0].label, "main");
  ASSERT_TRUE(context.config.csp.has_value());

  ASSERT_TRUE(context.default_window_icon.has_value());
  EXPECT_EQ(context.default_window_icon->width, 32u);
  EXPECT_EQ(context.default_window_icon->height, 32u);
  // A 32 × 32 icon at 4 bytes per RGBA pixel gives 4096 bytes.
  EXPECT_EQ(context.default_window_icon->rgba.size(), 4096u);

  ASSERT_TRUE(context.assets);
  EXPECT_TRUE(context.assets->lookup_asset("/index.html").has_value());
  EXPECT_EQ(context.grant.allowed.size(), 3u);
}

// Pages reach only the granted framework commands, through the real bridge.
class GrantThroughTheBridge : public ::testing::Test {
 protected:
  // An empty asset table is enough here because only the grant is exercised. The second window,
  // "other", is there to show that a granted command is refused in a window other than "main".
  GrantThroughTheBridge() : app_(webframe::Builder{}, build_application_context(EmbeddedAssetData{})) {
    app_.add_window("main", "app://localhost/index.html");
    app_.add_window("other", "app://localhost/index.html");
  }

  Answer call(const std::string& command, Json body, const std::string& window = "main",
              std::optional<std::string> url = std::nullopt) {
    // An empty `answer()` means the call was never answered. It is replaced by an error with text
    // "<unanswered>" so that the comparisons fail visibly.
    auto answer = app_.call(command, std::move(body), window, std::move(url))->answer();
    return answer.value_or(Answer{Answer::Kind::Error, "<unanswered>", {}});
  }

  FakeApp app_;
};

TEST_F(GrantThroughTheBridge, BootPageAndBackendPagesReadTheVersionAndSubscribe) {
  EXPECT_EQ(call("plugin:app|version", Json::object()).text, "\"1.0.8\"");
  EXPECT_EQ(call("plugin:app|version", Json::object(), "main", "http://127.0.0.1:5555/").text, "\"1.0.8\"");
  const Answer listen = call("plugin:event|listen", Json{{"event", "backend-ready"}, {"id", 1u}});
  EXPECT_EQ(listen.kind, Answer::Kind::Json) << listen.text;
  const Answer unlisten = call("plugin:event|unlisten", Json{{"event", "backend-ready"}, {"id", 1u}},
                               "main", "http://127.0.0.1:40123/");
  EXPECT_EQ(unlisten.kind, Answer::Kind::Json) << unlisten.text;
}

TEST_F(GrantThroughTheBridge, RefusesEverythingElseByName) {
  struct Refused {
    const char* command;
    const char* window;
    const char* url;
  };
  for (const Refused& r : {Refused{"plugin:event|emit", "main", "app://localhost/index.html"},
                           Refused{"plugin:dialog|open", "main", "http://127.0.0.1:5555/"},
                           Refused{"plugin:app|version", "other", "app://localhost/index.html"},
                           Refused{"plugin:app|version", "main", "http://localhost:5555/"},
                           Refused{"plugin:APP|version", "main", "app://localhost/index.html"}}) {
    const Answer answer = call(r.command, Json::object(), r.window, r.url);
    EXPECT_EQ(answer.kind, Answer::Kind::Error) << r.command;
    EXPECT_EQ(answer.text, std::string("Command ") + r.command + " not allowed by ACL");
  }
}

TEST_F(GrantThroughTheBridge, LeavesApplicationCommandsToTheirOwnGuards) {
  // No handler is installed here: the call gets past the grant and is not found.
  const Answer answer = call("get_api_token", Json::object(), "other", "http://localhost:1/");
  // The test passes on any answer except an ACL refusal, even from a window and origin the grant
  // would refuse.
  EXPECT_EQ(answer.text.find("not allowed by ACL"), std::string::npos) << answer.text;
}

}  // namespace
}  // namespace tavrin
