// How long the host takes from starting the launcher to `backend-ready`, and
// how much of that is the host's own work rather than the backend's start.
//
// Each iteration launches a backend with the product's timings through an
// application over fake windows, and, for comparison, starts the same backend
// by hand as briefly as possible (self-check to its end, server up to its
// handshake, one readiness request). Counters:
//   launch_to_ready_ms   launcher start to `backend-ready`
//   backend_own_ms       the backend's own start, measured by hand
//   host_overhead_ms     the difference (target: under 300)
//
// Run by hand:  build/src/backend_start_bench [--backend PATH]
// The backend is the stand-in at <build>/backend/tavrin-backend when it was
// built, else the supervision tests' fake backend.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app_state.h"
#include "backend_exit_watch.h"
#include "backend_launcher.h"
#include "backend_output.h"
#include "child_process.h"
#include "test_data_dir.h"
#include "webframe/testing/fake_app.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::filesystem::path g_backend;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The backend started by hand: the least any host could spend.
double backend_own_start_ms() {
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
  return elapsed;
}

double launch_to_ready_ms(const std::filesystem::path& resources) {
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
  const double elapsed = ms_since(start);
  tavrin::kill_backend(app.handle());
  return elapsed;
}

void BM_LaunchToBackendReady(benchmark::State& state) {
  const auto resources = tavrin::testing::test_data_dir() / "resources";
  std::filesystem::create_directories(resources / "backend");
  std::filesystem::remove(resources / "backend" / "tavrin-backend");
  std::filesystem::create_symlink(std::filesystem::absolute(g_backend), resources / "backend" / "tavrin-backend");
  double launch_total = 0, own_total = 0;
  for (auto _ : state) {
    double launch = launch_to_ready_ms(resources);
    double own = backend_own_start_ms();
    state.SetIterationTime(launch / 1000.0);
    launch_total += launch;
    own_total += own;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["launch_to_ready_ms"] = launch_total / n;
  state.counters["backend_own_ms"] = own_total / n;
  state.counters["host_overhead_ms"] = (launch_total - own_total) / n;
}
BENCHMARK(BM_LaunchToBackendReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
