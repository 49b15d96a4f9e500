// Hostile and slow local clients against the running stand-in.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/backend_process.h"
#include "tests/raw_client.h"

namespace devbackend::testing {
namespace {

using namespace std::chrono_literals;

// Clients that send their request heads a line at a time, twice as many as
// the fixed pool of eight workers that they used to take whole: the API
// still answers the host and the frontend.
TEST(SlowClientsTest, HeadsSentALineAtATimeDoNotStopTheApi) {
  BackendProcess backend;
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<RawClient>(backend.port()));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->Send("GET /api/projects HTTP/1.1\r\n");
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling) {
      for (auto& client : slow) client->Send("X-Slow: 1\r\n");
      std::this_thread::sleep_for(500ms);
    }
  });
  auto client = backend.Client();
  client->set_read_timeout(20, 0);
  const auto answer = client->Get("/api/projects", backend.AuthHeaders());
  trickling = false;
  trickle.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

}  // namespace
}  // namespace devbackend::testing
