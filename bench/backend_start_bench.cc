// How long the host takes to get its backend ready, and how much of that is
// the host's own work rather than the backend's start.
//
// BM_LaunchToBackendReady launches a backend with the product's timings
// through an application over fake windows; BM_HostStartToBackendReady starts
// the whole host (needs a display: run it under xvfb-run) and waits for its
// "Backend ready" line, which it writes just before `backend-ready`. For
// comparison, each iteration also starts the same backend by hand as briefly
// as possible (self-check to its end, server up to its handshake, one
// readiness request). Counters:
//   to_ready_ms          start to `backend-ready`
//   launcher_started_ms  start to the launcher's start (0 for the first; for
//                        the whole host, its start-up before the set-up hook)
//   backend_own_ms       the backend's own start, measured by hand
//   host_overhead_ms     what the supervision adds to the backend's own start
//                        (target: under 300)
//
// BM_LaunchToBackendReady runs with each kind of credential store the
// backend may find, which must not slow its start: none at all, a private
// keyring that is unlocked, and one that is locked (the backend's unlock
// prompt then waits, unanswered, on the display).
//
// Run by hand:  xvfb-run -a build/src/backend_start_bench [--backend PATH]
// The backend is the stand-in at <build>/backend/tavrin-backend when it was
// built, else the supervision tests' fake backend (the whole host always
// uses the one beside it).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "state/app_state.h"
#include "supervision/backend_exit_watch.h"
#include "supervision/backend_launcher.h"
#include "supervision/backend_output.h"
#include "supervision/child_process.h"
#include "supervision/stale_backend.h"
#include "testing/private_secret_service.h"
#include "testing/test_data_dir.h"
#include "webframe/testing/fake_app.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::filesystem::path g_backend;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct OwnStart {
  double self_check_ms;  // the self-check, to its end
  double total_ms;       // and the server, to its first ready answer
};

// The backend started by hand: the least any host could spend.
OwnStart backend_own_start_ms() {
  const auto start = Clock::now();
  tavrin::ChildSpec check;
  check.program = g_backend;
  check.args = {"packaged-self-check"};
  check.stderr_stream = tavrin::ChildSpec::Stream::Null;
  auto checking = tavrin::spawn_child(check).release_value();
  auto answer = checking->take_stdout();
  char buffer[4096];
  while (answer->read(buffer, sizeof buffer).value() > 0) {
  }
  (void)checking->wait();
  const double self_check = ms_since(start);

  tavrin::ChildSpec serve;
  serve.program = g_backend;
  serve.args = {"serve", "--host", "127.0.0.1", "--port", "0"};
  serve.env = {{"TAVRIN_API_TOKEN", "bench-token"}, {"TAVRIN_NATIVE_LAUNCH_ID", "bench-launch"}};
  serve.stderr_stream = tavrin::ChildSpec::Stream::Null;
  auto server = tavrin::spawn_child(serve).release_value();
  auto out = server->take_stdout();
  std::string line;
  uint16_t port = 0;
  for (char c; !port && out->read(&c, 1).value() == 1;) {
    if (c != '\n') {
      line += c;
    } else if (auto message = tavrin::parse_handshake_line(line)) {
      port = message->port;
    } else {
      line.clear();
    }
  }
  CURL* curl = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/readiness";
  curl_slist* headers = curl_slist_append(nullptr, "X-Tavrin-Token: bench-token");
  headers = curl_slist_append(headers, "X-Tavrin-Launch-Id: bench-launch");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  long status = 0;
  while (curl_easy_perform(curl) != CURLE_OK ||
         (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status < 200 || status > 299))
    std::this_thread::sleep_for(1ms);
  const double elapsed = ms_since(start);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  (void)server->kill();
  (void)server->wait();
  return {self_check, elapsed};
}

// When, after the start, the launcher began, and when `backend-ready` came
// (negative: never).
struct Timeline {
  double launcher_started_ms;
  double ready_ms;
};

Timeline launch_to_ready(const std::filesystem::path& resources) {
  webframe::Builder builder;
  tavrin::register_app_state(builder, tavrin::InitialState{tavrin::ManagedOrigin{}, "bench-token", "bench-launch",
                                                           tavrin::initial_integration_host(std::nullopt)});
  webframe::testing::FakeApp app(std::move(builder));
  app.add_window("main", "app://localhost/index.html");
  tavrin::LauncherSettings settings;  // the product's timings
  settings.resource_dir = resources;

  const auto start = Clock::now();
  tavrin::TEST_launch_sidecar(app.handle(), tavrin::LaunchConfig{"bench-token", "bench-launch", "bench", {}},
                              settings);
  auto ready = [&] {
    for (const auto& event : app.emitted())
      if (event.event == "backend-ready" || event.event == "backend-failed") return true;
    return false;
  };
  while (!ready()) std::this_thread::sleep_for(100us);
  const double elapsed = app.emitted().back().event == "backend-ready" ? ms_since(start) : -1;
  tavrin::kill_backend(app.handle());
  return {0, elapsed};
}

// The whole host, from its start to its "Backend ready" line. The launcher's
// own start is not visible from outside; it is put at the line of the passed
// self-check less the self-check's duration measured by hand.
Timeline host_start_to_ready(double self_check_ms) {
  const auto data = tavrin::testing::test_data_dir() / "host";
  std::filesystem::remove_all(data);
  tavrin::ChildSpec spec;
  spec.program = TAVRIN_HOST_PATH;
  spec.env = {{"TAVRIN_DATA_DIR", data.string()},
              {"XDG_DATA_HOME", (data / "xdg-data").string()},
              {"XDG_CACHE_HOME", (data / "xdg-cache").string()},
              {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}};
  spec.stdout_stream = tavrin::ChildSpec::Stream::Null;
  const auto start = Clock::now();
  auto host = tavrin::spawn_child(spec).release_value();
  auto err = host->take_stderr();
  std::string line;
  Timeline timeline{-1, -1};
  // A host that never gets there is given up after a minute.
  for (char c; timeline.ready_ms < 0 && ms_since(start) < 60'000;) {
    if (!err->wait_readable(100)) continue;
    if (err->read(&c, 1).value() != 1) break;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.starts_with("[tavrin] Packaged engine import self-check passed"))
      timeline.launcher_started_ms = ms_since(start) - self_check_ms;
    if (line.starts_with("[tavrin] Backend ready on port ")) timeline.ready_ms = ms_since(start);
    line.clear();
  }
  (void)host->kill();
  (void)host->wait();
  // The host was killed, so it could not stop its backend.
  tavrin::clear_stale_backend(data / "backend.pid", 0ms);
  return timeline;
}

void run_and_compare(benchmark::State& state, const std::function<Timeline(const OwnStart&)>& measure) {
  double ready_total = 0, launcher_total = 0, own_total = 0;
  for (auto _ : state) {
    OwnStart own = backend_own_start_ms();
    Timeline timeline = measure(own);
    if (timeline.ready_ms < 0) {
      state.SkipWithError("the backend never became ready");
      return;
    }
    state.SetIterationTime(timeline.ready_ms / 1000.0);
    ready_total += timeline.ready_ms;
    launcher_total += timeline.launcher_started_ms;
    own_total += own.total_ms;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["to_ready_ms"] = ready_total / n;
  state.counters["launcher_started_ms"] = launcher_total / n;
  state.counters["backend_own_ms"] = own_total / n;
  state.counters["host_overhead_ms"] = (ready_total - launcher_total - own_total) / n;
}

// The session bus every backend started from here on finds: 0 none with a
// credential store, 1 an unlocked private keyring, 2 a locked one.
void UseCredentialStore(int64_t kind) {
  static tavrin::testing::PrivateSecretService unlocked("bench-unlocked", tavrin::testing::PrivateSecretService::Scope::kHandedOn);
  static tavrin::testing::PrivateSecretService locked("bench-locked", tavrin::testing::PrivateSecretService::Scope::kHandedOn);
  static const bool locking = [] {
    const std::string lock = "DBUS_SESSION_BUS_ADDRESS='" + locked.address() +
                             "' dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                             "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login "
                             ">/dev/null";
    return std::system(lock.c_str()) == 0;
  }();
  if (kind == 2 && !locking) std::fprintf(stderr, "the keyring could not be locked\n");
  const std::string address = kind == 0 ? "unix:path=/nonexistent/no-credential-store"
                              : kind == 1 ? unlocked.address()
                                          : locked.address();
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

void BM_LaunchToBackendReady(benchmark::State& state) {
  UseCredentialStore(state.range(0));
  const auto resources = tavrin::testing::test_data_dir() / "resources";
  std::filesystem::create_directories(resources / "backend");
  std::filesystem::remove(resources / "backend" / "tavrin-backend");
  std::filesystem::create_symlink(std::filesystem::absolute(g_backend), resources / "backend" / "tavrin-backend");
  run_and_compare(state, [&](const OwnStart&) { return launch_to_ready(resources); });
}
BENCHMARK(BM_LaunchToBackendReady)
    ->ArgName("credential_store")  // 0 none, 1 unlocked keyring, 2 locked keyring
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_HostStartToBackendReady(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  run_and_compare(state, [](const OwnStart& own) { return host_start_to_ready(own.self_check_ms); });
}
BENCHMARK(BM_HostStartToBackendReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  g_backend = std::filesystem::exists(STAND_IN_BACKEND_PATH) ? STAND_IN_BACKEND_PATH : FAKE_BACKEND_PATH;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--backend") == 0) g_backend = argv[i + 1];
  std::fprintf(stderr, "backend: %s\n", g_backend.c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
