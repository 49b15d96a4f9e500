/*
 * Tests GuardedServer over real loopback sockets. Each test starts a server with its chosen limits
 * on a background thread, then drives it with raw or httplib clients. Slow heads, trickled bodies
 * and idle connections must be ended, while pipelined requests, large bodies and bodies left
 * unread by an early answer must be handled. Start must run before any client, since it sets
 * port_; TearDown stops and joins only a started server.
 */
#include "http/guarded_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/raw_client.h"

namespace devbackend {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;
using testing::SlowHeads;

// True once at least `count` /ping answers are in `got`; each answer is found by the blank line
// ending its head followed by the body "pong", so header text never counts.
bool HasAnswers(const std::string& got, size_t count) {
  size_t found = 0;
  for (size_t at = got.find("\r\n\r\npong"); at != std::string::npos; at = got.find("\r\n\r\npong", at + 1)) ++found;
  return found >= count;
}

class GuardedServerTest : public ::testing::Test {
 protected:
  // Registers /ping, an /echo that counts the bodies it reads, and a pre-routing /refused that
  // answers 401 before any body is read, then binds a system-chosen port on loopback and serves on
  // thread_.
  void Start(HttpLimits limits) {
    server_ = std::make_unique<GuardedServer>(limits);
    server_->Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
    server_->Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      ++bodies_read_;
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    // Answers before the body is read, as a refused token does.
    server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      if (req.path != "/refused") return httplib::Server::HandlerResponse::Unhandled;
      res.status = 401;
      res.set_content("refused", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  // stop() makes listen_after_bind return, so the join ends; a test that never called Start has no
  // thread to join.
  void TearDown() override {
    if (!server_) return;
    server_->stop();
    thread_.join();
  }

  // A fresh connection that asks to be closed; getting its pong proves a worker was still free for
  // it.
  std::string Ping() {
    RawClient client(port_);
    client.Send("GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return client.ReadUntil([](const std::string& got) { return HasAnswers(got, 1); }, 30s);
  }

  std::unique_ptr<GuardedServer> server_;
  std::thread thread_;
  int port_ = 0;
  // Atomic because the /echo handler runs on pool threads while the test thread reads the count.
  std::atomic<int> bodies_read_{0};
};

// Connections that send their head a line at a time, each line well within
// any per-read limit, more of them than there are workers: the server still
// answers, and ends each of them once its head deadline has passed.
TEST_F(GuardedServerTest, SlowHeadsCostOnlyTheirOwnThreads) {
  // Six slow connections against four workers: without a head deadline they would hold every
  // worker and Ping would wait. Each line comes every 200 ms, so the 1 s head deadline ends a
  // connection after about five lines.
  Start({.head_timeout = 1s, .workers = 4});
  SlowHeads slow(port_, 6, "GET /ping HTTP/1.1\r\n", 200ms);
  ASSERT_TRUE(slow.all_connected());
  EXPECT_TRUE(HasAnswers(Ping(), 1));
  for (auto& client : slow.clients()) EXPECT_TRUE(client->EndedByServer(30s));
}

TEST_F(GuardedServerTest, ABodyTrickledByteByByteMeetsItsDeadline) {
  Start({.body_timeout = 1s});
  RawClient client(port_);
  ASSERT_TRUE(client.Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"));
  // The trickle stops either when Send fails on the closed connection or when the flag is cleared.
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling && client.Send("x")) std::this_thread::sleep_for(100ms);
  });
  EXPECT_TRUE(client.EndedByServer(30s));
  trickling = false;
  trickle.join();
  // At about ten bytes a second the 1000-byte body cannot finish within 1 s, so the handler never
  // runs.
  EXPECT_EQ(bodies_read_, 0);
  EXPECT_TRUE(HasAnswers(Ping(), 1));
}

TEST_F(GuardedServerTest, AnIdleConnectionIsClosedAfterItsIdleTime) {
  Start({.idle_timeout = 500ms});
  RawClient idle(port_);
  EXPECT_TRUE(idle.EndedByServer(30s));
}

TEST_F(GuardedServerTest, PipelinedRequestsAreAllAnswered) {
  Start({});
  RawClient client(port_);
  const std::string ping = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
  // All three heads arrive in one send, so the second and third wait in the server's read buffer
  // and must be found there rather than by polling the socket.
  ASSERT_TRUE(client.Send(ping + ping + ping));
  EXPECT_TRUE(HasAnswers(client.ReadUntil([](const std::string& got) { return HasAnswers(got, 3); }, 30s), 3));
}

TEST_F(GuardedServerTest, ALargeBodyInTimeIsRead) {
  Start({});
  httplib::Client client("127.0.0.1", port_);
  // 8 MiB must be read whole within the default body deadline; the answer is the body's length.
  const auto answer = client.Post("/echo", std::string(8 << 20, 'x'), "text/plain");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, std::to_string(8 << 20));
}

// A body left unread by an early answer is not taken for the next request's
// head: a small one is skipped and the connection carries on; one that
// cannot be skipped ends the connection after the answer.
TEST_F(GuardedServerTest, ABodyLeftUnreadByAnEarlyAnswerIsNotTakenForTheNextRequest) {
  // A limit of 10 puts the cases on either side of it: 10 bytes are skipped, 11 bytes are too
  // many, and a chunked body is never skipped.
  Start({.unread_body_skip = 10});
  const std::string ping = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    std::string refused;
    bool connection_kept;
  } cases[] = {
      {"POST /refused HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789", true},
      {"POST /refused HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n0123456789a", false},
      {"POST /refused HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused.substr(0, 60));
    RawClient client(port_);
    client.Send(c.refused + ping);
    const std::string got = client.ReadUntil([](const std::string& got) { return HasAnswers(got, 1); }, 30s);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 401")) << got.substr(0, 200);
    // No 400 shows the unread body was never parsed as the next request's head.
    EXPECT_EQ(got.find("400 Bad Request"), std::string::npos);
    // The ping sent after the refused request is only answered when the connection was kept.
    EXPECT_EQ(HasAnswers(got, 1), c.connection_kept);
    if (!c.connection_kept) {
      EXPECT_TRUE(client.EndedByServer(30s));
    }
  }
}

}  // namespace
}  // namespace devbackend
