// tavrin-backend: the stand-in for the real detection backend. It speaks the
// backend's process interface (self-check, serve, listener handshake) and its
// HTTP API, with pattern-based detection in place of the real engines.

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/crash_queue.h"
#include "app/key_loader.h"
#include "app/key_storage.h"
#include "app/options.h"
#include "app/services.h"
#include "app/switched_secret_store.h"
#include "core/data_dir.h"
#include "http/server.h"
#include "storage/database.h"
#include "storage/documents.h"
#include "storage/log_proof.h"
#include "storage/store_file.h"

#ifndef TAVRIN_DEFAULT_FRONTEND_DIST
#define TAVRIN_DEFAULT_FRONTEND_DIST "frontend/dist"
#endif

namespace devbackend {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Ends the process on SIGTERM or SIGINT, whenever it comes. Once the server
// runs, streams still running get two seconds to finish (Serve then closes
// the store and returns); after that the store is closed once its running
// transaction has ended, and the process ends regardless. Before, nothing
// is open that needs closing (a start may wait for the key of a store that
// keeps plain text), and the process ends at once.
class SignalWatch {
 public:
  // The watch runs for the rest of the process, so it is never destroyed.
  static SignalWatch& Start(const sigset_t& signals) {
    auto* watch = new SignalWatch;
    std::thread([watch, signals] { watch->Wait(signals); }).detach();
    return *watch;
  }

  void Serving(BackendServer& server, Database& db) {
    std::lock_guard lock(mu_);
    server_ = &server;
    db_ = &db;
  }

 private:
  void Wait(sigset_t signals) {
    int sig = 0;
    sigwait(&signals, &sig);
    std::fprintf(stderr, "tavrin-backend: stopping on signal %d\n", sig);
    std::unique_lock lock(mu_);
    if (server_) {
      server_->Stop();
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::seconds(2));
      db_->Close();
    }
    std::_Exit(0);
  }

  std::mutex mu_;
  BackendServer* server_ = nullptr;
  Database* db_ = nullptr;
};

int Serve(const std::vector<std::string>& args) {
  auto parsed = ParseServeArgs(args, TAVRIN_DEFAULT_FRONTEND_DIST);
  if (!parsed.ok()) {
    std::fprintf(stderr, "%s\n%s", parsed.error().detail.c_str(), kUsage);
    return 2;
  }
  const ServeOptions& options = parsed.value();

  // Everything this process creates in the data directory (the store, its
  // journal, crash reports, folders) is its user's alone, whatever the
  // directory's own mode.
  umask(077);

  // Every thread started from here on inherits the blocked signals, so only
  // the watcher receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  SignalWatch& signal_watch = SignalWatch::Start(signals);
  // A client that goes away mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);

  Services services;
  services.config.api_token = Env("TAVRIN_API_TOKEN");
  services.config.launch_id = Env("TAVRIN_NATIVE_LAUNCH_ID");
  services.config.dev_no_auth = options.dev_no_auth;
  services.config.test_routes = options.test_routes;
  services.config.frontend_dist = options.frontend_dist;
  services.config.data_dir = ResolveDataDir();
  if (const std::string token = Env("TAVRIN_INTEGRATION_TOKEN"); !token.empty()) {
    services.integration.Set(token);
  }
  if (options.test_switches) {
    if (auto applied = services.switches.Apply(*options.test_switches); !applied.ok()) {
      std::fprintf(stderr, "--test-switches: %s\n", applied.error().detail.c_str());
      return 2;
    }
    services.models.SetAllMissing(services.switches.models_missing());
  }

  services.secrets = std::make_shared<SwitchedSecretStore>(
      OpenSecretServiceStore(services.config.data_dir), services.switches);
  services.keys = std::make_shared<KeyStorage>(services.secrets, services.config.data_dir);
  // The key is read in the background, so that a locked credential store
  // holds nothing up; only a store that still keeps plain text waits for it.
  std::optional<DataKey> key_to_seal;
  if (StoreKeepsPlainText(services.config.data_dir)) key_to_seal = KeyLoader::LoadBeforeOpen(*services.keys);
  auto db = OpenStore(services.config.data_dir, key_to_seal, services.secrets);
  if (!db.ok()) {
    std::fprintf(stderr, "ERROR: %s\n", db.error().detail.c_str());
    return 1;
  }
  services.db = db.value();
  services.db->With([](Connection& c) {
    RecoverInterruptedRuns(c);
    return 0;
  });
  if (auto narrowed = CrashQueue(services.config.data_dir).KeepToOwner(); !narrowed.ok()) {
    std::fprintf(stderr, "ERROR: %s\n", narrowed.error().detail.c_str());
  }
  services.key_loader = std::make_shared<KeyLoader>(services.keys, services.db);
  if (!key_to_seal) services.key_loader->Start();

  BackendServer server(services);
  auto port = server.Bind(options.host, options.port);
  if (!port.ok()) {
    std::fprintf(stderr, "ERROR: %s\n", port.error().detail.c_str());
    return 1;
  }
  signal_watch.Serving(server, *services.db);

  // The one line the host waits for; nothing else goes to standard output.
  const Json handshake{{"launch_id", services.config.launch_id}, {"port", port.value()}};
  std::cout << "TAVRIN_SIDECAR_BOUND " << DumpJson(handshake) << std::endl;
  std::fprintf(stderr,
               "tavrin-backend (stand-in with pattern-based detection) listening on "
               "http://%s:%d, data in %s%s\n",
               options.host.c_str(), port.value(), services.config.data_dir.c_str(),
               options.dev_no_auth ? ", authentication off (--dev-no-auth)" : "");
  const bool served = server.Run();
  // What the processing log's proof still owes is written before the end;
  // the signal watch ends the process within its grace whatever the
  // credential store does.
  services.db->log_proofs().Flush();
  services.db->Close();
  return served ? 0 : 1;
}

}  // namespace
}  // namespace devbackend

int main(int argc, char** argv) {
  using namespace devbackend;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "packaged-self-check" && args.size() == 1) {
    std::cout << SelfCheckAnswer() << std::endl;
    return 0;
  }
  if (!args.empty() && args[0] == "serve") {
    return Serve(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  std::fputs(kUsage, stderr);
  return 2;
}
