// The order every call goes through (extraction, guard, body, answer) and the
// two ways entries run, on a small table of its own.
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "state/app_state.h"
#include "state/origin_guards.h"
#include "webframe/arguments.h"
#include "webframe/testing/fake_app.h"

namespace tavrin {
namespace {

using webframe::Answer;
using webframe::Invocation;
using webframe::Json;
using webframe::testing::FakeApp;

constexpr const char* kBootPage = "app://localhost/index.html";
constexpr const char* kBackendPage = "http://127.0.0.1:4123/";

struct Probe {
  std::atomic<int> bodies_run{0};
  std::atomic<bool> ran_on_main{false};
};

std::vector<Command> probe_commands(Probe* probe, std::thread::id main_thread) {
  using enum CommandThread;
  using enum CommandGuard;
  auto echo = [probe, main_thread](const Invocation&, const std::string& text) -> CommandReply {
    ++probe->bodies_run;
    probe->ran_on_main = std::this_thread::get_id() == main_thread;
    return Answer::json(text);
  };
  auto text_arg = [](const Invocation& call) { return webframe::string_arg(call, "text"); };
  return {
      make_command("echo_task", Task, Managed, text_arg, echo),
      make_command("echo_main", Main, Managed, text_arg, echo),
      make_command("echo_trusted", Main, Trusted, text_arg, echo),
      make_command("echo_open", Main, None, text_arg, echo),
      make_command("bytes", Task, None, [](const Invocation&) -> CommandReply { return Answer::binary({7, 8}); }),
      make_command("fails", Main, None, [](const Invocation&) -> CommandReply { return webframe::Error("it broke"); }),
      make_command("needs_update_state", Main, None, command_state<PendingUpdate>,
                   [](const Invocation&, PendingUpdate*) -> CommandReply { return Answer::json(nullptr); }),
  };
}

class CommandTableTest : public ::testing::Test {
 protected:
  CommandTableTest() : table_(probe_commands(&probe_, std::this_thread::get_id())), app_(make_builder()) {
    app_.add_window("main", kBootPage);
  }

  webframe::Builder make_builder() {
    webframe::Builder builder;
    builder.manage_shared<ManagedOrigin>(std::make_shared<ManagedOrigin>(origin_));
    builder.invoke_handler([this](const Invocation& call) { return table_.dispatch(call); });
    return builder;
  }

  void store_endpoint() { **origin_.endpoint->lock() = BackendEndpoint{"launch", 4123}; }

  // Calls `command` from a page at `url` and waits for the answer.
  Answer call(const std::string& command, Json body, const std::string& url) {
    auto pending = app_.call(command, std::move(body), "main", url);
    auto answer = pending->wait();
    EXPECT_TRUE(answer) << command << " was not answered";
    return answer.value_or(Answer::error("<no answer>"));
  }

  Probe probe_;
  ManagedOrigin origin_;
  CommandTable table_;
  FakeApp app_;
};

TEST_F(CommandTableTest, ExtractionComesBeforeTheGuardAndTheGuardBeforeTheBody) {
  store_endpoint();
  struct Case {
    const char* command;
    Json body;
    const char* url;
    Answer::Kind kind;
    std::string text;
  };
  const Case cases[] = {
      // A missing or mistyped argument fails in extraction, on any page.
      {"echo_main", Json::object(), kBackendPage, Answer::Kind::Error,
       "command echo_main: missing required argument `text`"},
      {"echo_task", {{"text", 5}}, kBackendPage, Answer::Kind::Error,
       "command echo_task: expected a string for argument `text`"},
      {"echo_main", Json::object(), kBootPage, Answer::Kind::Error,
       "command echo_main: missing required argument `text`"},
      // Well-formed arguments from the wrong page fail at the guard.
      {"echo_main", {{"text", "hi"}}, kBootPage, Answer::Kind::Error, "unmanaged webview origin"},
      {"echo_task", {{"text", "hi"}}, kBootPage, Answer::Kind::Error, "unmanaged webview origin"},
      {"echo_trusted", {{"text", "hi"}}, kBootPage, Answer::Kind::Error, "unmanaged webview origin"},
      // Unguarded entries answer any page.
      {"echo_open", {{"text", "hi"}}, kBootPage, Answer::Kind::Json, "\"hi\""},
      {"echo_open", {{"text", "hi"}}, "https://example.com/", Answer::Kind::Json, "\"hi\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body.dump() + " from " + c.url);
    Answer answer = call(c.command, c.body, c.url);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.text, c.text);
  }
  EXPECT_EQ(probe_.bodies_run, 2) << "only the two unguarded calls reach the body";
}

TEST_F(CommandTableTest, MainEntriesAnswerBeforeDispatchReturnsTasksRunElsewhere) {
  store_endpoint();
  auto main_call = app_.call("echo_main", Json{{"text", "now"}}, "main", kBackendPage);
  ASSERT_TRUE(main_call->answer());
  EXPECT_EQ(main_call->answer()->text, "\"now\"");
  EXPECT_TRUE(probe_.ran_on_main);

  auto task_call = app_.call("echo_task", Json{{"text", "later"}}, "main", kBackendPage);
  ASSERT_TRUE(task_call->wait());
  EXPECT_EQ(task_call->answer()->text, "\"later\"");
  EXPECT_FALSE(probe_.ran_on_main);
}

TEST_F(CommandTableTest, TheGuardJudgesThePageTheCallCameFrom) {
  store_endpoint();
  // The window has moved on since the call arrived; the call keeps its page.
  app_.window("main")->set_url(kBootPage);
  EXPECT_EQ(call("echo_task", Json{{"text", "a"}}, kBackendPage).text, "\"a\"");
  app_.window("main")->set_url(kBackendPage);
  EXPECT_EQ(call("echo_task", Json{{"text", "b"}}, kBootPage).text, "unmanaged webview origin");
}

TEST_F(CommandTableTest, RepliesOfEveryKind) {
  Answer bytes = call("bytes", webframe::Bytes{1}, kBootPage);
  EXPECT_EQ(bytes.kind, Answer::Kind::Bytes);
  EXPECT_EQ(bytes.bytes, (webframe::Bytes{7, 8}));
  Answer error = call("fails", Json::object(), kBootPage);
  EXPECT_EQ(error.kind, Answer::Kind::Error);
  EXPECT_EQ(error.text, "it broke");
}

TEST_F(CommandTableTest, AMissingStateIsAnExtractionError) {
  Answer answer = call("needs_update_state", Json::object(), kBootPage);
  EXPECT_EQ(answer.text, "no state of type tavrin::PendingUpdate is managed");
}

TEST_F(CommandTableTest, UnknownNamesAreLeftToTheBridge) {
  EXPECT_EQ(table_.find("echo_main "), nullptr);
  EXPECT_EQ(call("ECHO_MAIN", Json::object(), kBootPage).text, "Command ECHO_MAIN not found");
}

TEST(CommandTableBuildTest, TwoEntriesWithOneNameArePanics) {
  auto body = [](const Invocation&) -> CommandReply { return Answer::json(nullptr); };
  EXPECT_ANY_THROW(CommandTable({make_command("twice", CommandThread::Main, CommandGuard::None, body),
                                 make_command("twice", CommandThread::Task, CommandGuard::None, body)}));
}

}  // namespace
}  // namespace tavrin
