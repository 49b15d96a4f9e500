// Benchmark of the stand-in against a keyring whose daemon stopped
// (SIGSTOP) while the stand-in holds the key: how long reads and writes of
// the data take meanwhile (they do not wait for the keyring: milliseconds),
// and how long the requests about the credential store itself (a key
// restore, the deletion of all data) take to answer 503. The target for
// those: the keyring's call deadline (3 s), never more than the cap (6 s),
// also where the keyring stalled at the start before (the second run: the
// stand-in started while the keyring was stopped for longer than the cap).
// Run by hand:
//   build/bench/devbackend_stalled_keyring_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/backend_process.h"
#include "tests/private_keyring.h"

using devbackend::Json;
using devbackend::testing::BackendProcess;
using devbackend::testing::LaunchOptions;
using devbackend::testing::PrivateKeyring;
using devbackend::testing::Reply;
using devbackend::testing::TempDataDir;
using Clock = std::chrono::steady_clock;

namespace {

struct Route {
  const char* name;
  int status;  // what it answers while the keyring stalls
  std::function<Reply(const BackendProcess&)> send;
};

// Each route `rounds` times against the stalled keyring; false where one
// answered otherwise than expected.
bool Measure(const BackendProcess& backend, PrivateKeyring& keyring, const std::string& document, int rounds) {
  const std::string key = Json::parse(backend.Get("/api/security/key").body, nullptr, false)["key_base64"];
  const std::vector<Route> routes = {
      {"document read", 200, [&](const BackendProcess& b) { return b.Get("/api/documents/" + document); }},
      {"project list", 200, [](const BackendProcess& b) { return b.Get("/api/projects"); }},
      {"new project", 200, [](const BackendProcess& b) { return b.Send("POST", "/api/projects", Json{{"name", "Neu"}}); }},
      {"paste", 200, [](const BackendProcess& b) { return b.Send("POST", "/api/documents/paste", Json{{"text", "neu"}}); }},
      {"key restore", 503,
       [&](const BackendProcess& b) { return b.Send("POST", "/api/security/key", Json{{"key_base64", key}}); }},
      {"delete all data", 503, [](const BackendProcess& b) { return b.PostEmpty("/api/security/delete-all-data"); }},
  };
  keyring.Stall();
  for (const Route& route : routes) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
      const auto sent = Clock::now();
      const Reply reply = route.send(backend);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      if (reply.status != route.status) {
        std::fprintf(stderr, "%s answered %d, not %d: %s\n", route.name, reply.status, route.status,
                     reply.body.c_str());
        keyring.Resume();
        return false;
      }
    }
    std::sort(times.begin(), times.end());
    std::printf("  %s (%d): %d requests, median %.0f ms, longest %.0f ms\n", route.name, route.status, rounds,
                times[times.size() / 2], times.back());
  }
  keyring.Resume();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  PrivateKeyring keyring(PrivateKeyring::Options{});
  const TempDataDir dir;
  const LaunchOptions options = LaunchOptions().DataDir(dir.path()).Env("DBUS_SESSION_BUS_ADDRESS", keyring.address());
  std::string document;
  {
    BackendProcess backend(options);
    document = backend.PasteDocument("Sehr geehrter Paul Weber");
    std::printf("the keyring stalled while the stand-in holds the key:\n");
    if (!Measure(backend, keyring, document, rounds)) return 1;
  }

  keyring.Stall();
  BackendProcess backend(options);
  std::this_thread::sleep_for(std::chrono::seconds(8));
  keyring.Resume();
  // The key's load ends once the keyring answers; each request waits for it.
  while (backend.Get("/api/documents/" + document).status != 200) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf("the same, after the keyring stalled for 8 s at the stand-in's start:\n");
  return Measure(backend, keyring, document, rounds) ? 0 : 1;
}
