/*
 * Checks how sync_integration_token hands the integration token to the backend. It does this
 * against a StubBackend, which records each request, answers with a chosen status or never
 * answers, and a BrokerApp, whose store_endpoint makes a backend port known to the handle. The
 * tests cover the JSON body for a token and for none, the exact set and order of headers, which
 * statuses count as success and the error text for the rest. They also cover calls made before an
 * endpoint is stored, an unreachable port, proxy variables being ignored, and a five-second
 * timeout.
 */
#include "integration_broker/token_handover.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "integration_broker/testing/broker_app.h"
#include "integration_broker/testing/raw_http.h"
#include "integration_broker/testing/stub_backend.h"

namespace tavrin {
namespace {

using testing::BrokerApp;
using testing::StubBackend;

constexpr const char* kToken = "7e6d5c4b-3a29-4817-8f6e-5d4c3b2a1908";

// Collapses success to "ok" so each case compares one string whether the call succeeded or failed.
std::string error_of(const webframe::Status& status) { return status.is_error() ? status.error().message() : "ok"; }

TEST(TokenHandoverTest, PostsTheTokenWithBothBackendHeaders) {
  StubBackend backend;
  BrokerApp app;
  app.store_endpoint(backend.port());
  // A present token is sent as a JSON string, and nullopt is sent as JSON null, as the body checks
  // below show.
  ASSERT_TRUE(sync_integration_token(app.handle(), std::string(kToken)).ok());
  ASSERT_TRUE(sync_integration_token(app.handle(), std::nullopt).ok());

  auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/integration/token");
  EXPECT_EQ(requests[0].body, std::string(R"({"token":")") + kToken + "\"}");
  EXPECT_EQ(requests[1].body, R"({"token":null})");
  // Our headers in this order, and nothing of our own besides.
  std::vector<std::pair<std::string, std::string>> ours;
  // Only Host and Content-Length are left out, so any extra header of ours, or a change of order,
  // fails the comparison.
  for (const auto& header : requests[0].headers)
    if (header.first != "Host" && header.first != "Content-Length") ours.push_back(header);
  EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{
                      {"X-Tavrin-Token", testing::kBackendToken},
                      {"X-Tavrin-Launch-Id", testing::kLaunchId},
                      {"Content-Type", "application/json"},
                  }));
}

TEST(TokenHandoverTest, StatusesAndFailures) {
  StubBackend backend;
  BrokerApp app;
  app.store_endpoint(backend.port());
  // Every status from 200 to 299 counts as success. A redirect such as 302 is reported as a
  // rejection rather than followed, and a status without a known reason phrase shows "<unknown
  // status code>".
  const std::pair<unsigned, std::string> cases[] = {
      {200, "ok"},
      {204, "ok"},
      {299, "ok"},
      {401, "The backend rejected the integration token update (401 Unauthorized)."},
      {404, "The backend rejected the integration token update (404 Not Found)."},
      {500, "The backend rejected the integration token update (500 Internal Server Error)."},
      {302, "The backend rejected the integration token update (302 Found)."},
      {599, "The backend rejected the integration token update (599 <unknown status code>)."},
  };
  for (const auto& [status, expected] : cases) {
    // The same backend and app serve every row, and each row only changes the status the stub
    // answers with from now on.
    backend.answer_with(status);
    EXPECT_EQ(error_of(sync_integration_token(app.handle(), std::string(kToken))), expected) << status;
  }
}

TEST(TokenHandoverTest, NothingIsSentBeforeTheBackendIsKnown) {
  BrokerApp app;
  // No endpoint was ever stored, so the call fails before any connection is attempted.
  EXPECT_EQ(error_of(sync_integration_token(app.handle(), std::nullopt)), "The backend endpoint is not available yet.");
}

TEST(TokenHandoverTest, AnUnreachableBackend) {
  BrokerApp app;
  // Nothing listens on this port; a refused connection gets the same message as the hung backend
  // below.
  app.store_endpoint(testing::unused_port());
  EXPECT_EQ(error_of(sync_integration_token(app.handle(), std::string(kToken))),
            "The backend could not be reached to update the integration token.");
}

TEST(TokenHandoverTest, ConfiguredProxiesAreNotUsed) {
  StubBackend backend;
  BrokerApp app;
  app.store_endpoint(backend.port());
  // A proxy that does not exist: were it used, the request would fail.
  std::string proxy = "http://127.0.0.1:" + std::to_string(testing::unused_port());
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::setenv(name, proxy.c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  auto synced = sync_integration_token(app.handle(), std::string(kToken));
  // The variables are cleared right after the call, before any expectation, so later tests in the
  // process do not inherit the dead proxy.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
  EXPECT_EQ(error_of(synced), "ok");
  // Exactly one request reached the stub directly, which shows the proxy was bypassed rather than
  // merely tolerated.
  EXPECT_EQ(backend.requests().size(), 1u);
}

TEST(TokenHandoverTest, ABackendThatNeverAnswersTimesOutAfterFiveSeconds) {
  StubBackend backend;
  backend.hang();
  BrokerApp app;
  app.store_endpoint(backend.port());
  auto started = std::chrono::steady_clock::now();
  auto synced = sync_integration_token(app.handle(), std::string(kToken));
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(error_of(synced), "The backend could not be reached to update the integration token.");
  // The lower bound leaves 100 ms of slack below five seconds; the upper bound allows for a slow
  // machine without accepting a much longer wait.
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::milliseconds(8000));
}


}  // namespace
}  // namespace tavrin
