// Hostile and slow local clients against the running stand-in.

#include <gtest/gtest.h>

#include <chrono>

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
  SlowHeads slow(backend.port(), 16, "GET /api/projects HTTP/1.1\r\n", 500ms);
  ASSERT_TRUE(slow.all_connected());
  auto client = backend.Client();
  client->set_read_timeout(20, 0);
  const auto answer = client->Get("/api/projects", backend.AuthHeaders());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

}  // namespace
}  // namespace devbackend::testing
