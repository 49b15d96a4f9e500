/*
 * Tests HttpClient against local test servers: status and body, the head arriving before the body
 * with or without Content-Length, callback errors ending a request, redirects, the limit to http
 * and https, certificate checks, proxies from the environment, the overall timeout, request
 * headers and status texts. Each test starts its own servers, and the proxy test puts the
 * environment's proxy variables back when it ends.
 */
#include "webframe/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "webframe/testing/recording_proxy.h"
#include "webframe/testing/test_http_server.h"

namespace webframe {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TestHttpServer;

// Each call builds a fresh client from default or given options.
HttpClient client(HttpClientOptions options = {}) { return HttpClient::create(std::move(options)).release_value(); }

// The handler captures the body by value, so the caller's string need not outlive the
// registration.
void answer_text(TestHttpServer& server, const std::string& path, std::string body) {
  server.get(path, [body](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "text/plain");
  });
}

// Answers with a redirect to `to`, which may be a path or a full URL.
void redirect(TestHttpServer& server, const std::string& path, std::string to) {
  server.get(path, [to](const httplib::Request&, httplib::Response& response) { response.set_redirect(to); });
}

TEST(HttpClientTest, GetsStatusAndBody) {
  auto server = TestHttpServer::start_http();
  answer_text(*server, "/manifest", "hello");
  auto found = client().get(server->url("/manifest"));
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_EQ(found.value().status, 200);
  EXPECT_EQ(found.value().body, "hello");

  // A 404 is still a successful get, because get fails only when the request itself fails.
  auto missing = client().get(server->url("/missing"));
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing.value().status, 404);
}

// Runs once with a Content-Length and once chunked, serving 100000 bytes in pieces of 65536. The
// head must come before any body byte, and it carries content_length only when the length was
// announced.
TEST(HttpClientTest, TheHeadCarriesTheAnnouncedLengthBeforeAnyBody) {
  auto server = TestHttpServer::start_http();
  const std::string body(100000, 'b');
  for (bool announce : {true, false}) {
    SCOPED_TRACE(announce ? "Content-Length" : "chunked");
    server->get("/file", [&](const httplib::Request&, httplib::Response& response) {
      TestHttpServer::serve_in_pieces(response, body, 65536, announce);
    });
    std::optional<HttpResponseHead> head;
    size_t received = 0;
    Status status = client().get(
        server->url("/file"),
        [&](const HttpResponseHead& h) -> Status {
          // received still 0 here shows the head came before any body byte.
          EXPECT_EQ(received, 0u);
          head = h;
          return {};
        },
        [&](std::span<const uint8_t> piece) -> Status {
          received += piece.size();
          return {};
        });
    ASSERT_TRUE(status.ok()) << status.error().message();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->content_length, announce ? std::optional<uint64_t>(body.size()) : std::nullopt);
    EXPECT_EQ(received, body.size());
  }
}

// A callback's Error comes back unchanged, without the "error sending request" prefix, and a
// refused head means the body callback never runs.
TEST(HttpClientTest, AnErrorFromACallbackEndsTheRequestAsItIs) {
  auto server = TestHttpServer::start_http();
  answer_text(*server, "/file", "body");
  bool body_seen = false;
  Status refused = client().get(
      server->url("/file"), [](const HttpResponseHead&) -> Status { return Error("not this one"); },
      [&](std::span<const uint8_t>) -> Status {
        body_seen = true;
        return {};
      });
  EXPECT_EQ(refused.error().message(), "not this one");
  EXPECT_FALSE(body_seen);

  Status stopped = client().get(
      server->url("/file"), [](const HttpResponseHead&) -> Status { return {}; },
      [](std::span<const uint8_t>) -> Status { return Error("disk full"); });
  EXPECT_EQ(stopped.error().message(), "disk full");
}

TEST(HttpClientTest, FollowsRedirectsToTheFinalResponse) {
  auto server = TestHttpServer::start_http();
  redirect(*server, "/old", "/new");
  answer_text(*server, "/new", "moved here");
  auto response = client().get(server->url("/old"));
  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response.value().status, 200);
  EXPECT_EQ(response.value().body, "moved here");

  // /loop redirects to itself, so libcurl gives up after kMaxRedirects and get fails with the
  // sending-error prefix.
  redirect(*server, "/loop", "/loop");
  auto loop = client().get(server->url("/loop"));
  ASSERT_TRUE(loop.is_error());
  EXPECT_THAT(loop.error().message(), StartsWith("error sending request for url (" + server->url("/loop") + "): "));
}

TEST(HttpClientTest, SpeaksOnlyHttpAndHttps) {
  auto server = TestHttpServer::start_http();
  answer_text(*server, "/file", "body");
  // Other schemes and unparsable addresses, the empty one included, fail with the address inside
  // the sending-error message.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "not a url", ""}) {
    SCOPED_TRACE(url);
    auto response = client().get(url);
    ASSERT_TRUE(response.is_error());
    EXPECT_THAT(response.error().message(), StartsWith(std::string("error sending request for url (") + url + "): "));
  }
  // https only: neither an http address nor a redirect to one.
  HttpClientOptions https_only;
  https_only.https_only = true;
  EXPECT_TRUE(client(https_only).get(server->url("/file")).is_error());

  // The https server redirects to the plain server; the plain server's request count staying 0
  // shows the https_only client refused the redirect.
  auto secure = TestHttpServer::start_https();
  redirect(*secure, "/down", server->url("/file"));
  https_only.trusted_roots_pem = secure->certificate_pem();
  auto downgraded = client(https_only).get(secure->url("/down"));
  ASSERT_TRUE(downgraded.is_error());
  EXPECT_EQ(server->requests("/file"), 0u);
}

// Without the test server's certificate as a root the handshake fails, so the handler never sees
// the request. Passing that certificate as trusted_roots_pem makes the same request succeed.
TEST(HttpClientTest, VerifiesTheServersCertificate) {
  auto server = TestHttpServer::start_https();
  answer_text(*server, "/file", "secret");
  // The system's store does not know the test authority.
  auto untrusted = client().get(server->url("/file"));
  ASSERT_TRUE(untrusted.is_error());
  EXPECT_THAT(untrusted.error().message(), HasSubstr("certificate"));
  EXPECT_EQ(server->requests("/file"), 0u);

  HttpClientOptions options;
  options.trusted_roots_pem = server->certificate_pem();
  auto trusted = client(options).get(server->url("/file"));
  ASSERT_TRUE(trusted.ok()) << trusted.error().message();
  EXPECT_EQ(trusted.value().body, "secret");
}

// Proxy variables of the environment, set for one test and restored after.
class ProxyEnvironment {
 public:
  // Both spellings of each variable are saved and cleared.
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  // Saves the variables that are set and clears all of them, so the test starts with no proxy from
  // the outer environment.
  ProxyEnvironment() {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
  }
  // Clears whatever the test set before restoring the saved values, so variables that were unset
  // before stay unset.
  ~ProxyEnvironment() {
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Overwrites any current value of the variable.
  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Update checks and downloads must work behind a mandatory proxy, so the
// client goes the way the environment says, TLS verified through the tunnel.
TEST(HttpClientTest, GoesThroughTheEnvironmentsProxy) {
  auto plain = TestHttpServer::start_http();
  answer_text(*plain, "/version.json", "plain");
  auto secure = TestHttpServer::start_https();
  answer_text(*secure, "/latest.json", "secure");
  HttpClientOptions trusting;
  trusting.trusted_roots_pem = secure->certificate_pem();
  auto proxy = testing::RecordingProxy::start();
  ProxyEnvironment environment;
  environment.set("http_proxy", proxy->url());
  environment.set("https_proxy", proxy->url());
  // The CONNECT line expected below names host localhost and this port.
  const std::string secure_url = "https://localhost:" + std::to_string(secure->port()) + "/latest.json";

  auto via_proxy = client().get(plain->url("/version.json"));
  ASSERT_TRUE(via_proxy.ok()) << via_proxy.error().message();
  EXPECT_EQ(via_proxy.value().body, "plain");
  auto tunnelled = client(trusting).get(secure_url);
  ASSERT_TRUE(tunnelled.ok()) << tunnelled.error().message();
  EXPECT_EQ(tunnelled.value().body, "secure");
  // Plain http goes to the proxy as a GET with the full URL, and https as a CONNECT tunnel to host
  // and port; these two lines are all the proxy sees.
  EXPECT_EQ(proxy->request_lines(),
            (std::vector<std::string>{"GET " + plain->url("/version.json") + " HTTP/1.1",
                                      "CONNECT localhost:" + std::to_string(secure->port()) + " HTTP/1.1"}));

  // The tunnel does not weaken verification: without the test authority the
  // request fails as it would without a proxy.
  auto untrusted = client().get(secure_url);
  ASSERT_TRUE(untrusted.is_error());
  EXPECT_THAT(untrusted.error().message(), HasSubstr("certificate"));

  // no_proxy is honoured as well.
  environment.set("no_proxy", "127.0.0.1,localhost");
  // Counts the lines the proxy has seen so far; a direct request must not add one.
  const size_t seen = proxy->request_lines().size();
  auto direct = client().get(plain->url("/version.json"));
  ASSERT_TRUE(direct.ok()) << direct.error().message();
  EXPECT_EQ(proxy->request_lines().size(), seen);
}

// The handler blocks until the server stops or 10 s pass, so the 200 ms timeout ends the request
// first. Matching "imed out" accepts the word with either capital or small first letter.
TEST(HttpClientTest, ARequestThatTakesTooLongFails) {
  auto server = TestHttpServer::start_http();
  server->get("/slow", [&](const httplib::Request&, httplib::Response& response) {
    server->wait_for_stop(10s);
    response.set_content("late", "text/plain");
  });
  HttpClientOptions options;
  options.timeout = 200ms;
  auto response = client(options).get(server->url("/slow"));
  ASSERT_TRUE(response.is_error());
  EXPECT_THAT(response.error().message(), HasSubstr("imed out"));
}

// Only the configured Accept header is sent; the empty User-Agent shows the client adds none of
// its own.
TEST(HttpClientTest, SendsTheGivenHeadersOnly) {
  auto server = TestHttpServer::start_http();
  std::string accept, agent;
  server->get("/h", [&](const httplib::Request& request, httplib::Response& response) {
    accept = request.get_header_value("Accept");
    agent = request.get_header_value("User-Agent");
    response.status = 204;
  });
  HttpClientOptions options;
  options.headers = {"Accept: application/octet-stream"};
  auto response = client(options).get(server->url("/h"));
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response.value().status, 204);
  EXPECT_EQ(accept, "application/octet-stream");
  EXPECT_EQ(agent, "");
}

// Covers listed codes and two unlisted ones, 599 and 299, which fall back to the placeholder text.
TEST(HttpClientTest, StatusTexts) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
  EXPECT_EQ(http_status_text(200), "200 OK");
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
  EXPECT_EQ(http_status_text(401), "401 Unauthorized");
  EXPECT_EQ(http_status_text(413), "413 Payload Too Large");
  EXPECT_EQ(http_status_text(418), "418 I'm a teapot");
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace webframe
