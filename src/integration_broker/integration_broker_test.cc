/*
 * Runs the broker for real on a loopback port: the fixture starts it for a BrokerApp, and tests
 * talk to it in raw bytes through RawConnection and raw_request, and through libcurl as connectors
 * do. They check the exact answer bytes, routing and body limits over the wire, one log line per
 * request without the token, HEAD and Expect: 100-continue, answering one request at a time,
 * reading the token per request, the hand-over reaching the main thread, and shutdown. The last
 * test drives serve_integration_requests alone to time a client's disappearance.
 */
#include "integration_broker/integration_broker.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>
#include <regex>

#include "integration_broker/broker_http_server.h"
#include "integration_broker/testing/broker_app.h"
#include "integration_broker/testing/raw_http.h"

namespace tavrin {
namespace {

using testing::BrokerApp;
using testing::host_log_text;
using testing::RawConnection;
using testing::raw_request;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kToken = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

// extra adds header lines before the empty line that ends the head, so any body is appended after
// the call.
std::string with_token(std::string request_line, std::string extra = "") {
  return request_line + "\r\nHost: 127.0.0.1\r\nX-Tavrin-Integration-Token: " + kToken + "\r\n" + extra + "\r\n";
}

// The Date value changes every second; it is masked so the rest of the head can be compared byte
// for byte.
std::string without_date(std::string head) { return std::regex_replace(head, std::regex("Date: [^\r]*"), "Date: *"); }

class IntegrationBrokerTest : public ::testing::Test {
 protected:
  IntegrationBrokerTest() : app(std::string(kToken)) {
    // Each test gets a freshly started broker holding the app's token.
    auto started = start_integration_broker(app.handle());
    EXPECT_TRUE(started.ok());
    port = started.value();
  }
  BrokerApp app;
  uint16_t port = 0;
};

TEST_F(IntegrationBrokerTest, StartsOnceAndRecordsItsState) {
  EXPECT_NE(port, 0);
  auto again = start_integration_broker(app.handle());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), port);
  auto fields = app.host().fields.lock();
  EXPECT_TRUE((*fields)->running);
  EXPECT_EQ((*fields)->port, port);
  EXPECT_NE((*fields)->server, nullptr);
  std::string listening = "Integration broker listening on 127.0.0.1:" + std::to_string(port);
  std::string log = host_log_text();
  EXPECT_THAT(log, HasSubstr(listening));
  // find and rfind meet only when the line occurs once, so the second start must not log again.
  EXPECT_EQ(log.find(listening), log.rfind(listening)) << "logged twice";
}

TEST_F(IntegrationBrokerTest, InfoAnswerBytes) {
  RawConnection connection(port);
  connection.send(with_token("GET /v1/info HTTP/1.1", "Connection: close\r\n"));
  auto response = connection.read_response();
  ASSERT_TRUE(response);
  // The head is compared whole, which fixes header order, the absence of other headers and the
  // 36-byte Content-Length.
  EXPECT_EQ(without_date(response->head),
            "HTTP/1.1 200 OK\r\nServer: Tavrin\r\nDate: *\r\nContent-Type: application/json\r\n"
            "Connection: close\r\nContent-Length: 36");
  EXPECT_THAT(*response->header("Date"), ::testing::MatchesRegex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                                 "[0-9]{2}:[0-9]{2}:[0-9]{2} GMT"));
  EXPECT_EQ(response->body, R"({"app_version":"1.0.8","protocol":1})");
  // A request with Connection: close must be answered and then closed by the server.
  EXPECT_TRUE(connection.closed_by_peer());
}

TEST_F(IntegrationBrokerTest, RawRequestsAndTheirLogLines) {
  const std::string chunk_65536 = R"({"document_id":"abc"})" + std::string(65536 - 21, ' ');
  // Frames the body as one chunk, its size in lower-case hex, followed by the zero-size closing
  // chunk unless a case passes another tail.
  auto chunked = [](const std::string& body, std::string tail = "0\r\n\r\n") {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return std::string(size) + "\r\n" + body + "\r\n" + tail;
  };
  // Each case sends one complete raw request and expects status, body and log line; the log shows
  // the method as sent and the path without its query. with_token("").substr(2) drops the empty
  // request line's CRLF, leaving only its header lines to follow the wrong token. Content-Length
  // 147 is 129 id bytes plus 18 bytes of JSON around them.
  struct Case {
    const char* name;
    std::string request;
    int status;
    std::string body;
    std::string log;
  } cases[] = {
      {"no token", "GET /v1/info HTTP/1.1\r\nHost: x\r\n\r\n", 401, R"({"error":"invalid token"})",
       "broker GET /v1/info -> 401"},
      {"no token, unknown path, query", "GET /nowhere?token=x HTTP/1.1\r\nHost: x\r\n\r\n", 401,
       R"({"error":"invalid token"})", "broker GET /nowhere -> 401"},
      {"lower-case header name",
       std::string("GET /v1/info HTTP/1.1\r\nx-tavrin-integration-token: ") + kToken + "\r\n\r\n", 200,
       R"({"app_version":"1.0.8","protocol":1})", "broker GET /v1/info -> 200"},
      {"second token header ignored", with_token("GET /v1/info HTTP/1.1", "X-Tavrin-Integration-Token: nope\r\n"),
       200, R"({"app_version":"1.0.8","protocol":1})", "broker GET /v1/info -> 200"},
      {"first token header decides",
       "GET /v1/info HTTP/1.1\r\nX-Tavrin-Integration-Token: nope\r\n" + with_token("").substr(2), 401,
       R"({"error":"invalid token"})", "broker GET /v1/info -> 401"},
      {"query ignored", with_token("GET /v1/info?a=1&b HTTP/1.1"), 200, R"({"app_version":"1.0.8","protocol":1})",
       "broker GET /v1/info -> 200"},
      {"trailing slash", with_token("GET /v1/info/ HTTP/1.1"), 404, R"({"error":"not found"})",
       "broker GET /v1/info/ -> 404"},
      {"percent-encoded", with_token("GET /v1/%69nfo HTTP/1.1"), 404, R"({"error":"not found"})",
       "broker GET /v1/%69nfo -> 404"},
      {"unknown method", with_token("BREW /v1/info HTTP/1.1"), 404, R"({"error":"not found"})",
       "broker BREW /v1/info -> 404"},
      {"lower-case method", with_token("get /v1/info HTTP/1.1"), 404, R"({"error":"not found"})",
       "broker get /v1/info -> 404"},
      {"DELETE", with_token("DELETE /v1/open-document HTTP/1.1"), 404, R"({"error":"not found"})",
       "broker DELETE /v1/open-document -> 404"},
      {"GET of open-document", with_token("GET /v1/open-document HTTP/1.1"), 404, R"({"error":"not found"})",
       "broker GET /v1/open-document -> 404"},
      {"open document", with_token("POST /v1/open-document HTTP/1.1", "Content-Length: 21\r\n") +
                            R"({"document_id":"abc"})",
       204, "", "broker POST /v1/open-document -> 204"},
      {"declared 65536", with_token("POST /v1/open-document HTTP/1.1", "Content-Length: 65536\r\n") + chunk_65536,
       204, "", "broker POST /v1/open-document -> 204"},
      // No body follows: the answer must come without it being read.
      {"declared 65537", with_token("POST /v1/open-document HTTP/1.1", "Content-Length: 65537\r\n"), 413,
       R"({"error":"request body too large"})", "broker POST /v1/open-document -> 413"},
      {"chunked 65536", with_token("POST /v1/open-document HTTP/1.1", "Transfer-Encoding: chunked\r\n") +
                            chunked(chunk_65536),
       204, "", "broker POST /v1/open-document -> 204"},
      {"chunked 65537", with_token("POST /v1/open-document HTTP/1.1", "Transfer-Encoding: chunked\r\n") +
                            chunked(chunk_65536 + " "),
       413, R"({"error":"request body too large"})", "broker POST /v1/open-document -> 413"},
      {"malformed chunk", with_token("POST /v1/open-document HTTP/1.1", "Transfer-Encoding: chunked\r\n") +
                              "zz\r\nabc\r\n0\r\n\r\n",
       400, R"({"error":"unreadable request body"})", "broker POST /v1/open-document -> 400"},
      {"bad JSON", with_token("POST /v1/open-document HTTP/1.1", "Content-Length: 3\r\n") + "{x}", 400,
       R"({"error":"invalid JSON body"})", "broker POST /v1/open-document -> 400"},
      {"duplicate id", with_token("POST /v1/open-document HTTP/1.1", "Content-Length: 37\r\n") +
                           R"({"document_id":"a","document_id":"b"})",
       400, R"({"error":"invalid JSON body"})", "broker POST /v1/open-document -> 400"},
      {"array form", with_token("POST /v1/open-document HTTP/1.1", "Content-Length: 7\r\n") + R"(["abc"])", 204,
       "", "broker POST /v1/open-document -> 204"},
      {"empty id", with_token("POST /v1/open-document HTTP/1.1", "Content-Length: 18\r\n") + R"({"document_id":""})",
       400, R"({"error":"invalid document id"})", "broker POST /v1/open-document -> 400"},
      {"129-byte id", with_token("POST /v1/open-document HTTP/1.1", "Content-Length: 147\r\n") +
                          "{\"document_id\":\"" + std::string(129, 'x') + "\"}",
       400, R"({"error":"invalid document id"})", "broker POST /v1/open-document -> 400"},
  };
  // The log may already hold lines from earlier tests; counting and searching start at its current
  // end.
  const size_t log_before = host_log_text().size();
  for (const auto& c : cases) {
    auto response = raw_request(port, c.request);
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
    EXPECT_EQ(response->body, c.body) << c.name;
    // A 204 carries neither Content-Type nor Content-Length; every other answer is JSON.
    if (c.status == 204) {
      EXPECT_FALSE(response->header("Content-Type")) << c.name;
      EXPECT_FALSE(response->header("Content-Length")) << c.name;
    } else {
      EXPECT_EQ(response->header("Content-Type"), "application/json") << c.name;
    }
  }
  // The log lines come after the answers; one per request, in order, none
  // with the token.
  auto logged = [&](const std::string& text) {
    // Log lines are written after the answer is sent, so this waits for at least one new broker
    // line per case; starting at log_before - 1 lets the newline just before the first new line be
    // found.
    size_t lines = 0;
    for (size_t at = text.find("\nbroker ", log_before - 1); at != std::string::npos;
         at = text.find("\nbroker ", at + 1))
      ++lines;
    return lines >= std::size(cases);
  };
  std::string log = testing::host_log_when(logged);
  size_t at = log_before;
  // Each line is searched after the previous match, so the lines must appear in request order.
  for (const auto& c : cases) {
    size_t found = log.find(c.log + "\n", at);
    EXPECT_NE(found, std::string::npos) << c.name << ": " << c.log;
    if (found != std::string::npos) at = found + c.log.size();
  }
  // The token travels in every authorised request but must appear in no log line.
  EXPECT_THAT(log, Not(HasSubstr(kToken)));
}

TEST_F(IntegrationBrokerTest, HeadGetsHeadersOnlyAndTheConnectionStaysUsable) {
  RawConnection connection(port);
  connection.send(with_token("HEAD /v1/info HTTP/1.1"));
  // Read as head only: the HEAD gets the not-found head with its Content-Length of 21, yet no body
  // bytes.
  auto head = connection.read_response(/*head_only=*/true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 404);
  EXPECT_EQ(head->header("Content-Length"), "21");
  // Were a body sent after the head, it would be read as the next answer.
  connection.send(with_token("GET /v1/info HTTP/1.1"));
  auto next = connection.read_response();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(next->body, R"({"app_version":"1.0.8","protocol":1})");
}

TEST_F(IntegrationBrokerTest, ExpectContinueGetsAnInterimAnswer) {
  RawConnection connection(port);
  connection.send(with_token("POST /v1/open-document HTTP/1.1", "Content-Length: 21\r\nExpect: 100-continue\r\n"));
  // The client holds the body back until the interim 100 head arrives, read as head only since it
  // has no body.
  auto interim = connection.read_response(true);
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  connection.send(R"({"document_id":"abc"})");
  auto final_answer = connection.read_response();
  ASSERT_TRUE(final_answer);
  EXPECT_EQ(final_answer->status, 204);
}

TEST_F(IntegrationBrokerTest, AnswersOneRequestAtATimeInArrivalOrder) {
  // The first request's body is late: the serving thread waits for it, and
  // the second request, complete and behind it in the queue, waits too.
  RawConnection first(port);
  first.send(with_token("POST /v1/open-document HTTP/1.1", "Content-Length: 21\r\n"));
  RawConnection second(port);
  second.send(with_token("GET /v1/info HTTP/1.1"));
  // 300 ms without an answer shows the complete second request waits behind the first, whose body
  // has not arrived.
  EXPECT_FALSE(second.read_response(false, std::chrono::milliseconds(300))) << "answered out of turn";
  first.send(R"({"document_id":"abc"})");
  auto first_answer = first.read_response();
  ASSERT_TRUE(first_answer);
  EXPECT_EQ(first_answer->status, 204);
  auto second_answer = second.read_response();
  ASSERT_TRUE(second_answer);
  EXPECT_EQ(second_answer->status, 200);
}

TEST_F(IntegrationBrokerTest, EveryRequestReadsTheTokenAnew) {
  EXPECT_EQ(raw_request(port, with_token("GET /v1/info HTTP/1.1"))->status, 200);
  (**app.host().fields.lock()).token.reset();
  EXPECT_EQ(raw_request(port, with_token("GET /v1/info HTTP/1.1"))->status, 401);
}

TEST_F(IntegrationBrokerTest, AcceptedRequestsReachTheMainThread) {
  EXPECT_EQ(raw_request(port, with_token("POST /v1/open-document HTTP/1.1", "Content-Length: 21\r\n") +
                                  R"({"document_id":"abc"})")
                ->status,
            204);
  // The id is stored by the time the 204 arrives; the event reaches the app only once the fake's
  // main-thread queue is drained.
  EXPECT_EQ(**app.handle().state<PendingIntegrationIntent>().lock(), "abc");
  app.fake.drain_main();
  auto emitted = app.fake.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "integration-open-document");
  EXPECT_EQ(emitted[0].payload, webframe::Json({{"document_id", "abc"}}));
}

TEST_F(IntegrationBrokerTest, AClosedMainLoopAnswers500) {
  // With the fake's main loop ended, the hand-over fails with the text the 500 body carries.
  app.fake.end_loop();
  auto response = raw_request(port, with_token("POST /v1/open-document HTTP/1.1", "Content-Length: 21\r\n") +
                                        R"({"document_id":"abc"})");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(response->body, R"({"error":"the event loop is no longer running"})");
  EXPECT_EQ(**app.handle().state<PendingIntegrationIntent>().lock(), "abc") << "the id stays stored";
}

TEST_F(IntegrationBrokerTest, StopEndsTheThreadsAndClosesThePort) {
  RawConnection idle(port);
  // The idle connection is closed by the shutdown, and a new connection to the port is refused,
  // which RawConnection reports by throwing.
  stop_integration_broker(app.handle());
  EXPECT_TRUE(idle.closed_by_peer());
  EXPECT_THROW(RawConnection refused(port), std::runtime_error);
}

// Through a real HTTP client, as connectors talk to the broker.
class CurlClient {
 public:
  // One easy handle per client, cleaned up together with the header list in the destructor.
  CurlClient() : curl_(curl_easy_init()) {}
  ~CurlClient() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  // Sends and answers the status and body; `chunked` uploads without a length.
  std::pair<long, std::string> post(uint16_t port, const std::string& path, const std::string& body,
                                    bool chunked = false) {
    upload_ = body;
    headers_ = curl_slist_append(headers_, (std::string("X-Tavrin-Integration-Token: ") + kToken).c_str());
    if (chunked) headers_ = curl_slist_append(headers_, "Transfer-Encoding: chunked");
    std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    // An empty proxy setting keeps libcurl from routing the loopback request through a proxy from
    // the environment.
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    // libcurl pulls the upload through this callback, at most size * count bytes per call; sent_
    // is the position, and returning 0 at the end finishes the upload.
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, +[](char* buffer, size_t size, size_t count, void* self) {
      auto* client = static_cast<CurlClient*>(self);
      size_t n = std::min(size * count, client->upload_.size() - client->sent_);
      std::memcpy(buffer, client->upload_.data() + client->sent_, n);
      client->sent_ += n;
      return n;
    });
    curl_easy_setopt(curl_, CURLOPT_READDATA, this);
    // With a size, the body goes out with Content-Length; without one, and with the
    // Transfer-Encoding header, it goes out chunked.
    if (!chunked) curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* self) {
      static_cast<CurlClient*>(self)->received_.append(data, size * count);
      return size * count;
    });
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
    CURLcode result = curl_easy_perform(curl_);
    EXPECT_EQ(result, CURLE_OK) << curl_easy_strerror(result);
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    return {status, received_};
  }

 private:
  CURL* curl_;
  curl_slist* headers_ = nullptr;
  std::string upload_;
  size_t sent_ = 0;
  std::string received_;
};

TEST_F(IntegrationBrokerTest, HttpClientTable) {
  // The same 65536-byte body as in the routing cases, now sent with and without a declared length
  // through a real client.
  const std::string max_body = R"({"document_id":"abc"})" + std::string(65536 - 21, ' ');
  struct Case {
    const char* name;
    std::string body;
    bool chunked;
    long status;
  } cases[] = {
      {"65536 declared", max_body, false, 204},
      {"65537 declared", max_body + " ", false, 413},
      {"65536 chunked", max_body, true, 204},
      {"65537 chunked", max_body + " ", true, 413},
      {"bad JSON", "{", false, 400},
  };
  for (const auto& c : cases) {
    CurlClient client;
    auto [status, body] = client.post(port, "/v1/open-document", c.body, c.chunked);
    EXPECT_EQ(status, c.status) << c.name;
  }
}

// The serving loop alone, with callbacks that let the test choose the moment
// the client disappears.
TEST(ServeIntegrationRequestsTest, LogsAnAnswerTheClientDidNotWaitFor) {
  auto server = IntegrationServer::bind_loopback();
  ASSERT_TRUE(server.ok());
  // entered tells the test the serving thread is inside the token callback; release holds it there
  // until the client is gone.
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  BrokerCallbacks callbacks{
      [&entered, released] {
        entered.set_value();
        released.wait();
        return std::optional<std::string>(kToken);
      },
      [](std::string) { return webframe::Status{}; },
  };
  auto serving = webframe::Thread::spawn({}, [&] { serve_integration_requests("1.0.8", callbacks, server.value()); });
  ASSERT_TRUE(serving.ok());
  RawConnection client(server.value()->port());
  client.send(with_token("GET /v1/gone HTTP/1.1"));
  entered.get_future().wait();
  // The client closes while its request is being answered, so the send fails and the loop appends
  // " (client gone)".
  client.reset();
  release.set_value();
  // The line must come from the failed send, not from a server stopped first.
  testing::host_log_when(
      [](const std::string& text) { return text.find("broker GET /v1/gone -> 404") != std::string::npos; });
  // Shut down only after the line has appeared, so the loop then returns through receive's error
  // and the thread can be joined.
  server.value()->shutdown();
  serving.value().join();
  EXPECT_THAT(host_log_text(), HasSubstr("broker GET /v1/gone -> 404 (client gone)\n"));
}

}  // namespace
}  // namespace tavrin
