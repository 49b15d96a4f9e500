// The host's command handler with the real table and the real application
// state: who may call what, before and after the backend endpoint is stored,
// and what the state commands answer.
#include "startup/command_dispatch.h"

#include <gtest/gtest.h>

#include "commands/state_commands.h"
#include "state/app_state.h"
#include "webframe/testing/fake_app.h"

namespace tavrin {
namespace {

using webframe::Answer;
using webframe::Json;
using webframe::testing::FakeApp;

// Fixed values the state is registered with; the two managed commands answer them JSON-encoded,
// hence Json(...).dump() in the checks.
constexpr const char* kToken = "0b7c2f4e-5a11-4e3d-9d1a-2f6c8e9b1a20";
constexpr const char* kLaunchId = "7d0f6a5e-3c2b-4a19-8e7d-6c5b4a3f2e10";
// The refusal text any guarded command answers when the calling page fails its guard.
constexpr const char* kUnmanaged = "unmanaged webview origin";

class DispatchTest : public ::testing::Test {
 protected:
  // origin_ is declared before app_, so it is already built when make_builder() hands it to the
  // state here.
  DispatchTest() : app_(make_builder()) { app_.add_window("main", "app://localhost/index.html"); }

  webframe::Builder make_builder() {
    webframe::Builder builder;
    // The tests count on later writes through origin_.endpoint reaching the guards registered
    // here.
    register_app_state(builder, {origin_, kToken, kLaunchId, initial_integration_host(std::nullopt)});
    builder.invoke_handler(dispatch_command);
    return builder;
  }

  void store_endpoint(uint16_t port) { **origin_.endpoint->lock() = BackendEndpoint{kLaunchId, port}; }

  // Main-thread commands answer before the dispatcher returns.
  Answer call(const std::string& command, const std::string& url, webframe::Invocation::Body body = Json::object()) {
    // Calls from window "main" with `url` as the caller's page; answer() is empty while the
    // command has not answered.
    auto answer = app_.call(command, std::move(body), "main", url)->answer();
    EXPECT_TRUE(answer) << command << " from " << url << " was not answered at once";
    // The fallback keeps a missing answer a failed expectation rather than a read of an empty
    // value.
    return answer.value_or(Answer::error("<no answer>"));
  }

  ManagedOrigin origin_;
  FakeApp app_;
};

// One page and its expected verdicts; managed implies trusted, and with no endpoint nothing is
// managed.
struct OriginCase {
  const char* url;
  bool trusted_before;                // no endpoint stored: nothing is managed
  bool managed_after, trusted_after;  // endpoint on port 4123
};

const OriginCase kOriginCases[] = {
    {"app://localhost/index.html", true, false, false},
    {"app://localhost/assets/deep/page?x=1#top", true, false, false},
    {"http://127.0.0.1:4123/", false, true, true},
    {"http://127.0.0.1:4123/documents/7?tab=review&x=%20#f", false, true, true},
    {"http://user:pw@127.0.0.1:4123/", false, true, true},
    {"HTTP://127.0.0.1:4123/", false, true, true},
    {"http://localhost:4123/", false, false, false},
    {"https://127.0.0.1:4123/", false, false, false},
    {"http://127.0.0.1:4124/", false, false, false},
    {"http://127.0.0.1/", false, false, false},
    {"http://127.0.0.1:80/", false, false, false},
    {"https://example.com/", false, false, false},
    {"", false, false, false},
};

TEST_F(DispatchTest, GuardsByOriginBeforeAndAfterTheEndpointIsStored) {
  for (bool after : {false, true}) {
    if (after) store_endpoint(4123);
    for (const auto& c : kOriginCases) {
      SCOPED_TRACE(std::string(after ? "after" : "before") + " the endpoint, page " + c.url);
      bool managed = after && c.managed_after;
      bool trusted = after ? c.trusted_after : c.trusted_before;

      Answer token = call("get_api_token", c.url);
      EXPECT_EQ(token.text, managed ? Json(kToken).dump() : kUnmanaged);
      Answer identity = call("get_launch_identity", c.url);
      EXPECT_EQ(identity.text, managed ? Json(kLaunchId).dump() : kUnmanaged);

      Answer ready = call("is_backend_ready", c.url);
      EXPECT_EQ(ready.text, trusted ? "false" : kUnmanaged);
      Answer failure = call("get_backend_failure", c.url);
      EXPECT_EQ(failure.text, trusted ? "null" : kUnmanaged);
      // Reset before each call so the flag afterwards shows whether this call alone set it.
      app_.handle().state<FrontendBooted>().set(false);
      Answer booted = call("frontend_booted", c.url);
      EXPECT_EQ(booted.text, trusted ? "null" : kUnmanaged);
      EXPECT_EQ(app_.handle().state<FrontendBooted>().get(), trusted) << "a refused call changes nothing";
    }
  }
}

// Even with port 80 stored, neither spelling matches: the default port, written or not, counts as
// no port.
TEST_F(DispatchTest, ADefaultPortIsNeverExplicitSoNeverManaged) {
  store_endpoint(80);
  EXPECT_EQ(call("get_api_token", "http://127.0.0.1:80/").text, kUnmanaged);
  EXPECT_EQ(call("get_api_token", "http://127.0.0.1/").text, kUnmanaged);
}

// An unknown name falls through to the bridge, whose refusal repeats the name as given, the empty
// name included.
TEST_F(DispatchTest, NamesMatchWholeAndCaseSensitively) {
  store_endpoint(4123);
  for (const char* name : {"Get_Api_Token", "GET_API_TOKEN", "get_api_token ", " get_api_token", "get_api_toke",
                           "get_api_tokenn", "get-api-token", ""}) {
    SCOPED_TRACE(std::string("'") + name + "'");
    EXPECT_EQ(call(name, "http://127.0.0.1:4123/").text, "Command " + std::string(name) + " not found");
  }
}

// Raw bytes and JSON null pass as well as the default empty object.
TEST_F(DispatchTest, CommandsWithoutArgumentsAcceptAnyBody) {
  store_endpoint(4123);
  EXPECT_EQ(call("get_api_token", "http://127.0.0.1:4123/", webframe::Bytes{1, 2}).text, Json(kToken).dump());
  EXPECT_EQ(call("get_api_token", "http://127.0.0.1:4123/", Json(nullptr)).text, Json(kToken).dump());
}

// Every call logs, not just the first; the flag simply stays true.
TEST_F(DispatchTest, FrontendBootedLogsEveryCall) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call("frontend_booted", "app://localhost/index.html").text, "null");
  EXPECT_EQ(call("frontend_booted", "app://localhost/index.html").text, "null");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[tavrin] Frontend boot beacon received\n[tavrin] Frontend boot beacon received\n");
  EXPECT_TRUE(app_.handle().state<FrontendBooted>().get());
}

// The boot page with no endpoint stored is trusted, so these commands answer and show the launch
// state as set directly here.
TEST_F(DispatchTest, BackendStateAsTheLauncherLeftIt) {
  const std::string boot = "app://localhost/index.html";
  app_.handle().state<BackendReady>().set(true);
  EXPECT_EQ(call("is_backend_ready", boot).text, "true");
  **app_.handle().state<BackendFailure>().lock() = "engine_import_timeout";
  EXPECT_EQ(call("get_backend_failure", boot).text, "\"engine_import_timeout\"");

  // A failure while the lock was held leaves it unavailable: no code.
  EXPECT_ANY_THROW({
    auto held = app_.handle().state<BackendFailure>().lock();
    webframe::panic("launcher failed");
  });
  // A poisoned failure lock reads as no failure, null, not as a refusal.
  EXPECT_EQ(call("get_backend_failure", boot).text, "null");
}

TEST_F(DispatchTest, LaunchIdentityComesFromTheStoredEndpoint) {
  store_endpoint(4123);
  EXPECT_EQ(call("get_launch_identity", "http://127.0.0.1:4123/").text, Json(kLaunchId).dump());
}

// With the endpoint lock poisoned both guard levels refuse, even for the boot page.
TEST_F(DispatchTest, APoisonedEndpointLockRefusesEveryGuardedCommand) {
  store_endpoint(4123);
  EXPECT_ANY_THROW({
    auto held = origin_.endpoint->lock();
    webframe::panic("launcher failed");
  });
  for (const char* url : {"http://127.0.0.1:4123/", "app://localhost/index.html"})
    for (const char* command : {"get_api_token", "get_launch_identity", "frontend_booted", "is_backend_ready",
                                "get_backend_failure"})
      EXPECT_EQ(call(command, url).text, kUnmanaged) << command << " from " << url;
}

// Each state command runs on the main thread, which is why DispatchTest::call expects an answer
// before the dispatcher returns.
TEST(HostCommandTableTest, HoldsTheStateCommandsWithTheirThreadsAndGuards) {
  struct Row {
    const char* name;
    CommandGuard guard;
  };
  for (auto [name, guard] : {Row{"get_api_token", CommandGuard::Managed}, Row{"get_launch_identity", CommandGuard::Managed},
                             Row{"frontend_booted", CommandGuard::Trusted}, Row{"is_backend_ready", CommandGuard::Trusted},
                             Row{"get_backend_failure", CommandGuard::Trusted}}) {
    // find answers nullptr for a name the table lacks.
    const Command* command = host_command_table().find(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->thread, CommandThread::Main) << name;
    EXPECT_EQ(command->guard, guard) << name;
  }
}

}  // namespace
}  // namespace tavrin
