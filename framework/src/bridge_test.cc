// The command bridge's routing, through the test double: the access grant,
// the framework's own commands, plugin commands and the application handler.
#include <gtest/gtest.h>

#include "webframe/arguments.h"
#include "webframe/builder.h"
#include "webframe/testing/fake_app.h"

namespace webframe {
namespace {

using testing::FakeApp;

AppContext context_granting_version_to_main() {
  AppContext context = FakeApp::default_context();
  GrantEntry local;
  local.window_patterns = {"main"};
  GrantEntry remote;
  // The rows below show that this pattern refuses "localhost", https and "[::1]" though it takes
  // any port, path and query.
  remote.remote = UrlPattern::parse("http://127.0.0.1:*/*").value();
  remote.window_patterns = {"main"};
  // "plugin:event|emit" is left out, so the grant refuses it.
  for (const char* command : {"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten"})
    context.grant.allowed[command] = {local, remote};
  return context;
}

// Answers three command names and returns false for any other, which leaves the bridge to answer
// "not found"; names must match exactly, case included.
bool echo_handler(const Invocation& call) {
  if (call.command() == "echo") {
    auto text = string_arg(call, "text");
    // The argument error's text becomes the rejection the page sees.
    if (text.is_error())
      call.reject(text.error().message());
    else
      call.resolve(text.value());
    return true;
  }
  if (call.command() == "bytes") {
    call.resolve_bytes({1, 2, 3});
    return true;
  }
  if (call.command() == "later") {
    // The task holds its own Invocation so the answer can come after the handler has returned
    // true.
    Invocation kept = call;
    call.app().runtime().spawn([kept] { kept.resolve(42); });
    return true;
  }
  return false;
}

class BridgeTest : public ::testing::Test {
 protected:
  // Both windows show the same page; only "main" is in the grant.
  BridgeTest() : app_(make_builder(), context_granting_version_to_main()) {
    app_.add_window("main", "app://localhost/index.html");
    app_.add_window("other", "app://localhost/index.html");
  }
  static Builder make_builder() {
    Builder builder;
    builder.invoke_handler(echo_handler);
    return builder;
  }
  FakeApp app_;
};

TEST_F(BridgeTest, ApplicationCommandsAnswerJsonBytesAndErrors) {
  auto json = app_.call("echo", Json{{"text", "hi"}});
  ASSERT_TRUE(json->answer());
  EXPECT_EQ(json->answer()->kind, Answer::Kind::Json);
  // JSON answers carry serialised JSON, so the string comes back quoted.
  EXPECT_EQ(json->answer()->text, "\"hi\"");

  auto bytes = app_.call("bytes", Json::object());
  EXPECT_EQ(bytes->answer()->kind, Answer::Kind::Bytes);
  EXPECT_EQ(bytes->answer()->bytes, (Bytes{1, 2, 3}));

  auto error = app_.call("echo", Json{{"text", 5}});
  EXPECT_EQ(error->answer()->kind, Answer::Kind::Error);
  EXPECT_EQ(error->answer()->text, "command echo: expected a string for argument `text`");
}

TEST_F(BridgeTest, TaskAnswersFromAWorker) {
  auto call = app_.call("later", Json::object());
  // The answer comes from the spawned task, so the test waits for it; 42 arrives as the JSON text
  // "42".
  auto answer = call->wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "42");
}

TEST_F(BridgeTest, UnknownNamesAreNotFound) {
  // Each name misses a real one by case, a trailing space, a shorter or longer name, or an unknown
  // plugin.
  for (std::string name : {"Echo", "echo ", "ech", "plugin:app|versions", "plugin:nope|x"}) {
    auto call = app_.call(name, Json::object());
    SCOPED_TRACE(name);
    ASSERT_TRUE(call->answer());
    EXPECT_EQ(call->answer()->kind, Answer::Kind::Error);
    // Framework names outside the grant are refused before lookup.
    if (name.starts_with("plugin:"))
      EXPECT_EQ(call->answer()->text, "Command " + name + " not allowed by ACL");
    else
      EXPECT_EQ(call->answer()->text, "Command " + name + " not found");
  }
}

TEST_F(BridgeTest, GrantDecidesFrameworkCommands) {
  struct Row {
    const char* command;
    const char* window;
    const char* page;
    bool admitted;
  } rows[] = {
      {"plugin:app|version", "main", "app://localhost/index.html", true},
      {"plugin:app|version", "main", "http://127.0.0.1:4123/x?y", true},
      {"plugin:app|version", "main", "http://localhost:4123/", false},
      {"plugin:app|version", "main", "https://127.0.0.1:4123/", false},
      {"plugin:app|version", "main", "http://[::1]:4123/", false},
      {"plugin:app|version", "other", "app://localhost/index.html", false},
      {"plugin:App|version", "main", "app://localhost/index.html", false},
      {"plugin:event|emit", "main", "app://localhost/index.html", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " " + row.window + " " + row.page);
    // Window label and page URL are given explicitly so each row tests one grant decision.
    auto call = app_.call(row.command, Json::object(), row.window, std::string(row.page));
    ASSERT_TRUE(call->answer());
    if (row.admitted) {
      EXPECT_EQ(call->answer()->kind, Answer::Kind::Json);
      EXPECT_EQ(call->answer()->text, "\"1.0.0\"");
    } else {
      EXPECT_EQ(call->answer()->text, "Command " + std::string(row.command) + " not allowed by ACL");
    }
  }
}

// The grant is checked before lookup: "pong" is granted but the plugin declines it, so it is "not
// found", while "ping" from a page outside the grant is refused by the ACL. The pattern "ma*"
// matches the window "main".
TEST_F(BridgeTest, PluginCommandsRunOnlyWhenGranted) {
  struct Ping : Plugin {
    std::string_view name() const override { return "ping"; }
    bool on_command(std::string_view command, const Invocation& call) override {
      if (command != "ping") return false;
      call.resolve("pong");
      return true;
    }
  };
  AppContext context = context_granting_version_to_main();
  GrantEntry local;
  local.window_patterns = {"ma*"};
  context.grant.allowed["plugin:ping|ping"] = {local};
  context.grant.allowed["plugin:ping|pong"] = {local};
  Builder builder;
  builder.plugin(std::make_shared<Ping>());
  FakeApp app(std::move(builder), context);
  app.add_window("main", "app://localhost/");
  EXPECT_EQ(app.call("plugin:ping|ping", Json::object())->answer()->text, "\"pong\"");
  EXPECT_EQ(app.call("plugin:ping|pong", Json::object())->answer()->text, "Command plugin:ping|pong not found");
  EXPECT_EQ(app.call("plugin:ping|ping", Json::object(), "main", "http://127.0.0.1:1/")->answer()->text,
            "Command plugin:ping|ping not allowed by ACL");
}

// A handler that claims a command but never answers leaves the bridge to answer with
// kDroppedUnanswered once the call is dropped.
TEST_F(BridgeTest, DroppedResponderAnswersAnError) {
  Builder builder;
  builder.invoke_handler([](const Invocation&) { return true; });
  FakeApp app(std::move(builder));
  app.add_window("main", "app://localhost/");
  auto call = app.call("anything", Json::object());
  ASSERT_TRUE(call->answer());
  EXPECT_EQ(call->answer()->text, kDroppedUnanswered);
}

// Only the first answer counts: `resolve` reports true, the later `reject` false, and the page
// sees 1.
TEST_F(BridgeTest, SecondAnswerIsIgnored) {
  Builder builder;
  builder.invoke_handler([](const Invocation& call) {
    EXPECT_TRUE(call.resolve(1));
    EXPECT_FALSE(call.reject("late"));
    return true;
  });
  FakeApp app(std::move(builder));
  app.add_window("main", "app://localhost/");
  EXPECT_EQ(app.call("x", Json::object())->answer()->text, "1");
}

}  // namespace
}  // namespace webframe
