// What another local process can try against the broker's HTTP server: idle
// and trickling connections, slow bodies, oversized heads, pipelining after a
// refusal and ambiguous framing. The server runs with short time limits so
// that the tests take seconds; the limits themselves are the production
// code's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "integration_broker/broker_http_server.h"
#include "integration_broker/integration_broker.h"
#include "integration_broker/testing/raw_http.h"
#include "testing/test_data_dir.h"
#include "webframe/thread.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

constexpr const char* kToken = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
constexpr auto kPatience = 20s;

std::string info_request() {
  return std::string("GET /v1/info HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Tavrin-Integration-Token: ") + kToken +
         "\r\n\r\n";
}

std::string open_request(std::string framing, std::string body) {
  return std::string("POST /v1/open-document HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Tavrin-Integration-Token: ") +
         kToken + "\r\n" + framing + "\r\n" + body;
}

// Sends a line to each connection every `interval` until stopped.
class Trickler {
 public:
  Trickler(std::vector<std::unique_ptr<RawConnection>>& connections, std::string line,
           std::chrono::milliseconds interval)
      : thread_([&connections, line, interval, this] {
          while (running_) {
            for (auto& connection : connections) connection->send(line);
            std::this_thread::sleep_for(interval);
          }
        }) {}
  ~Trickler() {
    running_ = false;
    thread_.join();
  }

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

class BrokerHostileClientsTest : public ::testing::Test {
 protected:
  // `serving` lets the serving thread take requests (released at once when
  // not given).
  void start(BrokerServerLimits limits, std::shared_future<void> serving = ready()) {
    testing::clear_test_data_dir();
    auto bound = IntegrationServer::bind_loopback(limits);
    ASSERT_TRUE(bound.ok()) << bound.error().message();
    server_ = bound.release_value();
    BrokerCallbacks callbacks{[serving] {
                                serving.wait();
                                return std::optional<std::string>(kToken);
                              },
                              [this](std::string) {
                                ++opened_;
                                return webframe::Status{};
                              }};
    auto thread = webframe::Thread::spawn(
        {}, [callbacks, server = server_] { serve_integration_requests("1.0.8", callbacks, server); });
    ASSERT_TRUE(thread.ok());
    server_->adopt_serving_thread(thread.release_value());
  }
  static std::shared_future<void> ready() {
    std::promise<void> now;
    now.set_value();
    return now.get_future().share();
  }
  void TearDown() override {
    if (server_) server_->shutdown();
  }

  std::vector<std::unique_ptr<RawConnection>> connect(size_t count) {
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (size_t i = 0; i < count; ++i) connections.push_back(std::make_unique<RawConnection>(server_->port()));
    return connections;
  }

  // A connector's request on a new connection: its status, 0 for none.
  int connector_status(std::chrono::milliseconds patience = kPatience) {
    RawConnection connector(server_->port());
    connector.send(info_request());
    auto answer = connector.read_response(false, patience);
    return answer ? answer->status : 0;
  }

  std::shared_ptr<IntegrationServer> server_;
  // Documents handed over by the serving thread.
  std::atomic<int> opened_{0};
};

// As many idle and trickling connections as the server holds at once: a
// connector arriving after them is still served, long before the head time
// limit would have freed a place.
TEST_F(BrokerHostileClientsTest, FullHouseOfIdleAndTricklingConnectionsDoesNotLockOutAConnector) {
  start({.head_timeout = 120s});
  auto idle = connect(kMaxBrokerConnections / 2);
  auto trickling = connect(kMaxBrokerConnections / 2);
  for (auto& connection : trickling) connection->send("GET /v1/info HTTP/1.1\r\n");
  Trickler trickler(trickling, "X-Slow: 1\r\n", 200ms);
  std::this_thread::sleep_for(200ms);

  EXPECT_EQ(connector_status(), 200);
  EXPECT_EQ(connector_status(), 200);
}

// When every connection holds a request, the next one waits its turn in the
// backlog and is answered once the server catches up.
TEST_F(BrokerHostileClientsTest, WithEveryPlaceHoldingARequestTheNextConnectionWaits) {
  std::promise<void> release;
  start({}, release.get_future().share());
  auto busy = connect(kMaxBrokerConnections);
  for (auto& connection : busy) connection->send(info_request());
  std::this_thread::sleep_for(500ms);
  RawConnection waiting(server_->port());
  waiting.send(info_request());
  EXPECT_FALSE(waiting.read_response(false, 1s)) << "answered while the server was busy";
  release.set_value();
  for (auto& connection : busy) {
    auto answer = connection->read_response(false, kPatience);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
  auto answer = waiting.read_response(false, kPatience);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST_F(BrokerHostileClientsTest, AHeadSentALineAtATimeMeetsTheHeadTimeLimit) {
  start({.head_timeout = 1s});
  auto trickling = connect(1);
  trickling[0]->send("GET /v1/info HTTP/1.1\r\n");
  Trickler trickler(trickling, "X-Slow: 1\r\n", 100ms);
  EXPECT_TRUE(trickling[0]->closed_by_peer(kPatience));
  EXPECT_EQ(connector_status(), 200);
}

// A body trickled a byte at a time holds the one serving thread; a total
// time limit for the body, not one per read, lets the next request through.
TEST_F(BrokerHostileClientsTest, ABodyTrickledAByteAtATimeMeetsTheBodyTimeLimit) {
  start({.body_timeout = 1s});
  auto slow = connect(1);
  slow[0]->send(open_request("Content-Length: 1000\r\n", ""));
  Trickler trickler(slow, " ", 100ms);
  // The stream is closed when its time is up, so no answer can go out.
  EXPECT_TRUE(slow[0]->closed_by_peer(kPatience));
  EXPECT_EQ(connector_status(), 200);
}

// Heads beyond the parser's limit, one long field or many short ones, end
// the connection without an answer and cost nothing else.
TEST_F(BrokerHostileClientsTest, OversizedAndFloodedHeadsAreCutOff) {
  start({});
  std::string flooded = "GET /v1/info HTTP/1.1\r\n";
  for (int i = 0; i < 20000; ++i) flooded += "X-Flood: " + std::to_string(i) + "\r\n";
  for (const std::string& head : {"GET /v1/info HTTP/1.1\r\nX-Long: " + std::string(1 << 20, 'a') + "\r\n\r\n",
                                  flooded + "\r\n", "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n\r\n"}) {
    RawConnection connection(server_->port());
    connection.send(head);
    EXPECT_FALSE(connection.read_response(false, kPatience));
    EXPECT_TRUE(connection.closed_by_peer(kPatience));
  }
  EXPECT_EQ(connector_status(), 200);
}

TEST_F(BrokerHostileClientsTest, RequestsPipelinedAfterARefusalAreAnsweredInTurn) {
  start({});
  RawConnection connection(server_->port());
  connection.send("GET /v1/info HTTP/1.1\r\nHost: x\r\n\r\n" + info_request() +
                  "GET /v1/nothing HTTP/1.1\r\nHost: x\r\n\r\n");
  for (int expected : {401, 200, 401}) {
    auto answer = connection.read_response(false, kPatience);
    ASSERT_TRUE(answer) << expected;
    EXPECT_EQ(answer->status, expected);
  }
}

// The body of a refused request is never read as a request of its own, even
// when it looks like one.
TEST_F(BrokerHostileClientsTest, TheBodyOfARefusedRequestIsNotSmuggledThrough) {
  start({});
  const std::string hidden = info_request();
  RawConnection connection(server_->port());
  connection.send("POST /v1/open-document HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(hidden.size()) +
                  "\r\n\r\n" + hidden);
  auto refused = connection.read_response(false, kPatience);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_FALSE(connection.read_response(false, 2s)) << "the body was answered as a request";
}

// Framing that two parsers could read two ways is refused, never guessed at;
// nothing reaches the main window. (Chunk lines ended by a bare LF are never
// complete for the parser, so that body runs into its time limit.)
TEST_F(BrokerHostileClientsTest, AmbiguousFramingIsRefused) {
  start({.body_timeout = 1s});
  const std::string body = R"({"document_id":"abc"})";
  struct Case {
    const char* name;
    std::string request;
  } cases[] = {
      {"length and chunked", open_request("Content-Length: 21\r\nTransfer-Encoding: chunked\r\n",
                                          "15\r\n" + body + "\r\n0\r\n\r\n")},
      {"chunked and length", open_request("Transfer-Encoding: chunked\r\nContent-Length: 21\r\n",
                                          "15\r\n" + body + "\r\n0\r\n\r\n")},
      {"two different lengths", open_request("Content-Length: 21\r\nContent-Length: 5\r\n", body)},
      {"signed length", open_request("Content-Length: +21\r\n", body)},
      {"overflowing length", open_request("Content-Length: 99999999999999999999999\r\n", body)},
      {"overflowing chunk size",
       open_request("Transfer-Encoding: chunked\r\n", "10000000000000015\r\n" + body + "\r\n0\r\n\r\n")},
      {"chunk size with sign", open_request("Transfer-Encoding: chunked\r\n", "+15\r\n" + body + "\r\n0\r\n\r\n")},
      {"chunked not last", open_request("Transfer-Encoding: chunked, identity\r\n", body)},
      {"unknown coding", open_request("Transfer-Encoding: gzip\r\n", body)},
      {"bare LF head",
       std::string("POST /v1/open-document HTTP/1.1\nHost: x\nX-Tavrin-Integration-Token: ") + kToken +
           "\nContent-Length: 21\n\n" + body},
      {"bare LF chunk lines", open_request("Transfer-Encoding: chunked\r\n", "15\n" + body + "\n0\n\n")},
      {"space before colon", open_request("Content-Length : 21\r\n", body)},
  };
  for (const auto& c : cases) {
    RawConnection connection(server_->port());
    connection.send(c.request);
    auto answer = connection.read_response(false, kPatience);
    if (answer) {
      EXPECT_EQ(answer->status / 100, 4) << c.name << ": " << answer->head;
    }
    EXPECT_TRUE(connection.closed_by_peer(kPatience)) << c.name;
  }
  EXPECT_EQ(opened_, 0);
  EXPECT_EQ(connector_status(), 200);
}

}  // namespace
}  // namespace tavrin
