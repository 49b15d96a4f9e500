/*
 * Drives the integration switch against a live broker app, a stub backend that records the token
 * hand-over bodies, and an in-memory setting store installed through
 * TEST_set_integration_setting_store. Each test checks the resulting token, the discovery file,
 * the enabled flag, the stored setting and the broker's answer to a request carrying a token. A
 * table injects one fault per switch-on step, such as exhausted descriptors, a hanging backend or
 * a directory where the file belongs. Cleanup resets the global test hooks and removes the
 * discovery file, so the next test starts clean.
 */
#include "integration_broker/integration_switch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <regex>
#include <thread>

#include "integration_broker/discovery_file.h"
#include "integration_broker/integration_setting.h"
#include "integration_broker/testing/broker_app.h"
#include "integration_broker/testing/raw_http.h"
#include "integration_broker/testing/stub_backend.h"
#include "integration_broker/token_handover.h"
#include "storage/credential_store.h"

namespace tavrin {
namespace {

using testing::BrokerApp;
using testing::host_log_text;
using testing::StubBackend;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

constexpr const char* kStartupToken = "11111111-2222-4333-8444-555555555555";

// Answers nothing when the file is absent or a directory sits at its path, so the file-write fault
// case counts as leaving no record.
std::optional<std::string> file_text() {
  std::ifstream file(discovery_file_path(), std::ios::binary);
  if (!file || fs::is_directory(discovery_file_path())) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// While it lives, the process cannot open another descriptor.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    // Counts up from descriptor 0 to the first one not open, then makes that number the soft
    // limit. For example, with 0 to 9 open the limit becomes 10, so no new descriptor can be
    // created when the open ones have no gaps.
    int lowest_free = 0;
    while (fs::exists("/proc/self/fd/" + std::to_string(lowest_free))) ++lowest_free;
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    ::setrlimit(RLIMIT_NOFILE, &tight);
  }
  // Puts back the limits that getrlimit saved before the lowering.
  ~DescriptorsExhausted() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// Joins every request body the backend received, each followed by ";", so one string shows the
// hand-over sequence in order.
std::string bodies(const StubBackend& backend) {
  std::string text;
  for (const auto& request : backend.requests()) text += request.body + ";";
  return text;
}

// One app with a stand-in backend, a memory credential store and a fresh
// data directory.
class SwitchTest : public ::testing::Test {
 protected:
  SwitchTest() : SwitchTest(std::nullopt) {}
  // Installs the memory store as the target of every switch's save, and points the app at the stub
  // backend's port so hand-overs reach the stub.
  explicit SwitchTest(std::optional<std::string> startup_token) : app(std::move(startup_token)) {
    TEST_set_integration_setting_store(store);
    app.store_endpoint(backend.port());
  }
  // The hooks and the discovery file are process-wide and outlive the fixture, so they are reset
  // here, including any directory created at the file's path.
  ~SwitchTest() override {
    TEST_set_integration_setting_store(nullptr);
    TEST_set_token_handover_timeout(std::nullopt);
    std::error_code ignored;
    fs::remove_all(discovery_file_path(), ignored);
  }

  webframe::ErrorOr<IntegrationStatus> switch_to(bool enabled) { return apply_integration_enabled(app.handle(), enabled); }
  std::optional<std::string> stored() const {
    return testing::stored_setting(*store);
  }
  // Answers the HTTP status as text, or "no answer" when the raw request gets no response.
  std::string broker_request(const std::string& token) {
    auto response = testing::raw_request(
        app.broker_port(), "GET /v1/info HTTP/1.1\r\nX-Tavrin-Integration-Token: " + token + "\r\n\r\n");
    return response ? std::to_string(response->status) : "no answer";
  }

  // Shared, so the switch code saves into the same entries that stored() reads.
  std::shared_ptr<InMemoryCredentialStore> store = std::make_shared<InMemoryCredentialStore>();
  StubBackend backend;
  BrokerApp app;
};

TEST_F(SwitchTest, SwitchingOnArmsEverything) {
  auto status = switch_to(true);
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(status.value(), (IntegrationStatus{true, true}));

  auto token = app.token();
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 36u);
  EXPECT_TRUE(app.host().enabled.get());
  EXPECT_EQ(stored(), R"({"enabled":true})");
  // Exactly one hand-over, carrying the new token.
  EXPECT_EQ(bodies(backend), R"({"token":")" + *token + "\"};");
  auto text = file_text();
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, HasSubstr("\"broker_port\": " + std::to_string(app.broker_port()) + ","));
  EXPECT_THAT(*text, HasSubstr("\"backend_port\": " + std::to_string(backend.port()) + ","));
  EXPECT_THAT(*text, HasSubstr("\"token\": \"" + *token + "\""));
  EXPECT_EQ(broker_request(*token), "200");
}

TEST_F(SwitchTest, SwitchingOnTwiceMakesANewTokenOnTheSamePort) {
  ASSERT_TRUE(switch_to(true).ok());
  std::string first = *app.token();
  uint16_t port = app.broker_port();
  ASSERT_TRUE(switch_to(true).ok());
  std::string second = *app.token();
  EXPECT_NE(first, second);
  EXPECT_EQ(app.broker_port(), port);
  EXPECT_EQ(bodies(backend), R"({"token":")" + first + R"("};{"token":")" + second + "\"};");
  EXPECT_THAT(*file_text(), HasSubstr(second));
  // The replaced token is refused from then on, while the port stays the same.
  EXPECT_EQ(broker_request(first), "401");
  EXPECT_EQ(broker_request(second), "200");
}

TEST_F(SwitchTest, SwitchingOffDisarmsButKeepsListening) {
  ASSERT_TRUE(switch_to(true).ok());
  std::string token = *app.token();
  auto status = switch_to(false);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value(), (IntegrationStatus{false, false}));
  EXPECT_FALSE(app.token());
  EXPECT_FALSE(app.host().enabled.get());
  EXPECT_FALSE(file_text());
  EXPECT_EQ(stored(), R"({"enabled":false})");
  EXPECT_EQ(bodies(backend), R"({"token":")" + token + R"("};{"token":null};)");
  EXPECT_EQ(broker_request(token), "401") << "the listener stays, the token does not";
}

TEST_F(SwitchTest, SwitchingOffWithTheBackendGoneStillSucceeds) {
  ASSERT_TRUE(switch_to(true).ok());
  // An unused port makes the disarm hand-over fail; disarm only logs that and returns the save's
  // result, so the switch still succeeds.
  app.store_endpoint(testing::unused_port());
  auto status = switch_to(false);
  ASSERT_TRUE(status.ok());
  EXPECT_THAT(host_log_text(), HasSubstr("Integration disarm request failed: The backend could not be reached to "
                                         "update the integration token.\n"));
  EXPECT_FALSE(app.token());
  EXPECT_FALSE(file_text());
  EXPECT_EQ(stored(), R"({"enabled":false})");
}

TEST_F(SwitchTest, SwitchingOffWithTheStoreRefusingKeepsItOff) {
  ASSERT_TRUE(switch_to(true).ok());
  // Disarm clears the flag, the token and the file before it saves, so they read off even though
  // the save fails.
  store->fail("the keyring is locked");
  auto status = switch_to(false);
  ASSERT_TRUE(status.is_error());
  EXPECT_EQ(status.error().message(), "OS credential store error: the keyring is locked");
  EXPECT_FALSE(app.token());
  EXPECT_FALSE(app.host().enabled.get());
  EXPECT_FALSE(file_text());
}

// Each failing switch-on, from off, against the state it must leave.
TEST(SwitchFaultTest, FailedSwitchOnsLeaveATableState) {
  // Each case arranges one fault, then gives the expected error text, whether the broker is
  // listening, and the hand-over bodies with the switch-on's token written as T.
  struct Case {
    const char* name;
    std::function<void(BrokerApp&, StubBackend&, InMemoryCredentialStore&)> arrange;
    std::string error;
    bool listening;
    std::string backend_saw;  // "T" stands for the switch-on's token
    // Descriptors are exhausted only around the switch call, so the app and the stub can still
    // open their sockets first.
    bool no_descriptors = false;
  } cases[] = {
      {"bind failure", [](BrokerApp&, StubBackend&, InMemoryCredentialStore&) {},
       "the integration broker could not bind: Too many open files", false, "", true},
      {"backend unknown", [](BrokerApp& a, StubBackend&, InMemoryCredentialStore&) {
         (**a.handle().state<ManagedOrigin>().endpoint->lock()).reset();
       },
       "The backend endpoint is not available yet.", true, ""},
      {"hand-over 401", [](BrokerApp&, StubBackend& b, InMemoryCredentialStore&) { b.answer_with(401); },
       "The backend rejected the integration token update (401 Unauthorized).", true, R"({"token":"T"};)"},
      {"hand-over unreachable", [](BrokerApp& a, StubBackend&, InMemoryCredentialStore&) {
         // With an unused port the hand-over connects nowhere, so the backend records no body.
         a.store_endpoint(testing::unused_port());
       },
       "The backend could not be reached to update the integration token.", true, ""},
      {"hand-over hangs", [](BrokerApp&, StubBackend& b, InMemoryCredentialStore&) {
         // The short timeout keeps the case fast; the stub records the body even though it never
         // answers.
         TEST_set_token_handover_timeout(std::chrono::milliseconds(300));
         b.hang();
       },
       "The backend could not be reached to update the integration token.", true, R"({"token":"T"};)"},
      {"file write failure", [](BrokerApp&, StubBackend&, InMemoryCredentialStore&) {
         // A directory at the file's path makes the write fail with "Is a directory"; the loop
         // removes it after the case.
         fs::create_directories(discovery_file_path());
       },
       "could not write the discovery file: Is a directory", true, R"({"token":"T"};{"token":null};)"},
      {"credential failure", [](BrokerApp&, StubBackend&, InMemoryCredentialStore& s) {
         // Saving is the last step, so its rollback shows as a second hand-over carrying null.
         s.fail("the keyring is locked");
       },
       "OS credential store error: the keyring is locked", true, R"({"token":"T"};{"token":null};)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<InMemoryCredentialStore>();
    TEST_set_integration_setting_store(store);
    StubBackend backend;
    BrokerApp app;
    app.store_endpoint(backend.port());
    c.arrange(app, backend, *store);

    // reset lifts the limit straight after the call, before the checks open anything.
    std::optional<DescriptorsExhausted> exhausted;
    if (c.no_descriptors) exhausted.emplace();
    auto status = apply_integration_enabled(app.handle(), true);
    exhausted.reset();
    ASSERT_TRUE(status.is_error());
    EXPECT_EQ(status.error().message(), c.error);
    EXPECT_FALSE(app.token());
    EXPECT_FALSE(app.host().enabled.get());
    // Every case starts from an empty store, so no stored setting means nothing was saved.
    EXPECT_FALSE(testing::stored_setting(*store)) << "stored unchanged";
    EXPECT_FALSE(file_text()) << "no record left behind";
    // running and server show whether the broker started; only the bind failure leaves both unset.
    auto fields = app.host().fields.lock();
    EXPECT_EQ((*fields)->running, c.listening);
    EXPECT_EQ((*fields)->server != nullptr, c.listening);
    // Releases the lock before the rest of the iteration.
    fields.reset();
    std::string saw = bodies(backend);
    if (auto first = backend.requests(); !first.empty()) {
      // The first body carries the switch-on's random token; replacing it with T lets the
      // expectations be fixed strings.
      std::string token = webframe::Json::parse(first[0].body).at("token").get<std::string>();
      saw = std::regex_replace(saw, std::regex(token), "T");
    }
    EXPECT_EQ(saw, c.backend_saw);

    // This test has no fixture, so each iteration undoes the hooks, the file and the store itself.
    TEST_set_token_handover_timeout(std::nullopt);
    std::error_code ignored;
    fs::remove_all(discovery_file_path(), ignored);
    TEST_set_integration_setting_store(nullptr);
  }
}

class StartedOnSwitchTest : public SwitchTest {
 protected:
  // Starts the app as if the stored setting were on, with a known start-up token.
  StartedOnSwitchTest() : SwitchTest(std::string(kStartupToken)) {}
};

TEST_F(StartedOnSwitchTest, AFailedSwitchOnWhileOnLeavesItOnWithoutAToken) {
  // The hand-over is refused, so the token is dropped, yet enabled keeps its start-up value: on
  // without a token, giving status {true, false}.
  backend.answer_with(401);
  auto status = switch_to(true);
  ASSERT_TRUE(status.is_error());
  EXPECT_FALSE(app.token());
  EXPECT_TRUE(app.host().enabled.get());
  EXPECT_EQ(read_integration_status(app.host()), (IntegrationStatus{true, false}));
}

TEST_F(StartedOnSwitchTest, StartUpWritesTheFileOnceTheBackendIsKnown) {
  // At start-up the backend has not reported its port yet.
  (**app.handle().state<ManagedOrigin>().endpoint->lock()).reset();
  // With no endpoint, start-up starts the broker and returns before the file; that return is not
  // logged as a failure.
  start_integration_at_startup(app.handle());
  EXPECT_EQ(read_integration_status(app.host()), (IntegrationStatus{true, true}));
  EXPECT_FALSE(file_text());
  EXPECT_THAT(host_log_text(), Not(HasSubstr("Integration broker launch failed")));

  app.store_endpoint(backend.port());
  // Once the port is stored, the deferred write uses the start-up token, which the broker already
  // serves.
  write_discovery_file_for_startup(app.handle());
  auto text = file_text();
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, HasSubstr(kStartupToken));
  EXPECT_THAT(*text, HasSubstr("\"broker_port\": " + std::to_string(app.broker_port())));
  EXPECT_EQ(broker_request(kStartupToken), "200");
  // The start-up token is never handed over by request.
  EXPECT_TRUE(backend.requests().empty()) << "the backend has the start-up token from its environment";
}

TEST_F(StartedOnSwitchTest, StartUpWithTheBackendKnownWritesAtOnce) {
  start_integration_at_startup(app.handle());
  EXPECT_TRUE(file_text());
}

TEST_F(StartedOnSwitchTest, AFailedStartIsLogged) {
  // Without descriptors the log file cannot be opened either; standard
  // error, opened already, still takes the line.
  ::testing::internal::CaptureStderr();
  {
    // The bind fails inside this scope; afterwards the status is enabled but not running, so the
    // deferred write below does nothing.
    DescriptorsExhausted exhausted;
    start_integration_at_startup(app.handle());
  }
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("[tavrin] Integration broker launch failed: the integration broker could not bind: Too many "
                        "open files\n"));
  EXPECT_EQ(read_integration_status(app.host()), (IntegrationStatus{true, false}));
  write_discovery_file_for_startup(app.handle());
  EXPECT_FALSE(file_text());
}

TEST_F(SwitchTest, TheStartUpWriteLeavesADisarmedIntegrationAlone) {
  ASSERT_TRUE(switch_to(true).ok());
  ASSERT_TRUE(switch_to(false).ok());
  // running is false after the switch-off, so the deferred write returns early.
  write_discovery_file_for_startup(app.handle());
  EXPECT_FALSE(file_text());
}

// Switches that overlap still leave a state of the table: a token exactly
// when the file holds it and the setting is stored on.
TEST_F(SwitchTest, OverlappingSwitchesStayConsistent) {
  // Three switches race in each round; they run one at a time, so whichever runs last decides a
  // state that must be consistent.
  for (int round = 0; round < 20; ++round) {
    std::thread on([&] { (void)switch_to(true); });
    std::thread off([&] { (void)switch_to(false); });
    std::thread again([&] { (void)switch_to(round % 2 == 0); });
    on.join();
    off.join();
    again.join();
    auto token = app.token();
    auto text = file_text();
    // A token means the last switch was on, so the file, the flag and the stored setting must all
    // agree with it.
    if (token) {
      ASSERT_TRUE(text) << "round " << round;
      EXPECT_THAT(*text, HasSubstr(*token));
      EXPECT_TRUE(app.host().enabled.get());
      EXPECT_EQ(stored(), R"({"enabled":true})");
    } else {
      EXPECT_FALSE(text) << "round " << round;
      EXPECT_FALSE(app.host().enabled.get());
      EXPECT_EQ(stored(), R"({"enabled":false})");
    }
  }
}

}  // namespace
}  // namespace tavrin
