// Benchmark of the stand-in against a keyring whose daemon stopped
// (SIGSTOP) while the stand-in holds the key: how long each route that
// needs the keyring takes to answer 503, and how long a document read takes
// meanwhile. The target: every answer within about a second. Run by hand:
//   build/bench/devbackend_stalled_keyring_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/backend_process.h"
#include "tests/private_keyring.h"

using devbackend::Json;
using devbackend::testing::BackendProcess;
using devbackend::testing::LaunchOptions;
using devbackend::testing::PrivateKeyring;
using devbackend::testing::Reply;
using Clock = std::chrono::steady_clock;

namespace {

struct Route {
  const char* name;
  int status;  // what it answers while the keyring stalls
  std::function<Reply(const BackendProcess&, const std::string& document)> send;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  PrivateKeyring keyring(PrivateKeyring::Options{});
  BackendProcess backend(LaunchOptions().Env("DBUS_SESSION_BUS_ADDRESS", keyring.address()));
  const std::string document = backend.PasteDocument("Sehr geehrter Paul Weber");

  const std::vector<Route> routes = {
      {"document read", 200, [](const BackendProcess& b, const std::string& id) { return b.Get("/api/documents/" + id); }},
      {"project list", 200, [](const BackendProcess& b, const std::string&) { return b.Get("/api/projects"); }},
      {"new project", 503,
       [](const BackendProcess& b, const std::string&) { return b.Send("POST", "/api/projects", Json{{"name", "Neu"}}); }},
      {"paste", 503,
       [](const BackendProcess& b, const std::string&) {
         return b.Send("POST", "/api/documents/paste", Json{{"text", "neu"}});
       }},
      {"delete all data", 503,
       [](const BackendProcess& b, const std::string&) { return b.PostEmpty("/api/security/delete-all-data"); }},
  };

  keyring.Stall();
  for (const Route& route : routes) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
      const auto sent = Clock::now();
      const Reply reply = route.send(backend, document);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      if (reply.status != route.status) {
        std::fprintf(stderr, "%s answered %d, not %d: %s\n", route.name, reply.status, route.status,
                     reply.body.c_str());
        keyring.Resume();
        return 1;
      }
    }
    std::sort(times.begin(), times.end());
    std::printf("%s (%d): %d requests, median %.0f ms, longest %.0f ms\n", route.name, route.status, rounds,
                times[times.size() / 2], times.back());
  }
  keyring.Resume();
  return 0;
}
