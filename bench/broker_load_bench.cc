// The integration broker under load from another process: 10,000
// authenticated open-document requests and 10,000 unauthenticated ones per
// round, sent by a client process over loopback on several connections at
// once, while the host's main thread keeps running its jobs.
//
// Checked each round (a wrong status fails the benchmark): every
// authenticated request gets 204 and every unauthenticated one 401.
// Counters:
//   requests_per_s        answered requests per second
//   main_latency_max_ms   the longest a main-thread job waited meanwhile
//                         (the host stays responsive: target under 100)
//   rss_growth_kib        resident memory after the last round minus after
//                         the first (memory does not grow: target under 2048)
//
// Run by hand:  build/src/integration_broker/broker_load_bench
// Requests per kind and round: BROKER_LOAD_REQUESTS (default 10000).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "integration_broker/integration_broker.h"
#include "integration_broker/testing/raw_http.h"
#include "state/app_state.h"
#include "webframe/builder.h"
#include "webframe/windowing.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kToken = "0c0ffee0-1234-4abc-8def-0123456789ab";
constexpr int kClientConnections = 8;
constexpr int kRequestsPerConnection = 100;

int requests_per_kind() {
  const char* text = std::getenv("BROKER_LOAD_REQUESTS");
  return text ? std::atoi(text) : 10000;
}

// A window that does what it is asked and remembers nothing.
class QuietWindow : public webframe::Window {
 public:
  const std::string& label() const override { return label_; }
  webframe::ErrorOr<std::string> url() const override { return std::string("http://127.0.0.1:1/"); }
  webframe::Status navigate(std::string_view) override { return {}; }
  webframe::Status show() override { return {}; }
  webframe::Status unminimize() override { return {}; }
  webframe::Status set_focus() override { return {}; }
  webframe::Status destroy() override { return {}; }
  webframe::ErrorOr<webframe::Theme> theme() const override { return webframe::Theme::Dark; }
  webframe::Status set_background_color(webframe::Color) override { return {}; }
  webframe::Status set_webview_background_color(webframe::Color) override { return {}; }

 private:
  std::string label_ = "main";
};

// The windowing side of the benchmark: one main window, events dropped (a
// recording fake would grow with every event), jobs run by the thread that
// calls `run_jobs_until`.
class QuietWindowing : public webframe::Windowing {
 public:
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  webframe::Status post(std::function<void()> job) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    changed_.notify_one();
    return {};
  }
  void emit(std::string_view, std::string) override {}
  webframe::WindowHandle window(std::string_view label) const override {
    return label == "main" ? window_ : nullptr;
  }
  std::vector<webframe::WindowHandle> windows() const override { return {window_}; }
  webframe::ErrorOr<webframe::WindowHandle> build_window(const webframe::WindowRecipe&) override { return window_; }
  webframe::Status request_exit(int) override { return {}; }

  // Runs posted jobs on the calling thread until `done` is set.
  void run_jobs_until(const std::atomic<bool>& done) {
    main_ = std::this_thread::get_id();
    while (!done.load()) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !jobs_.empty(); })) continue;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

 private:
  std::thread::id main_ = std::this_thread::get_id();
  std::shared_ptr<webframe::Window> window_ = std::make_shared<QuietWindow>();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
};

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The client process: sends `count` requests of each kind on several
// keep-alive connections and exits 0 when every status was the expected one.
int run_client(uint16_t port, int count) {
  const std::string authenticated = std::string("POST /v1/open-document HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                                    "X-Tavrin-Integration-Token: " + kToken +
                                    "\r\nContent-Type: application/json\r\nContent-Length: 24\r\n\r\n" +
                                    R"({"document_id":"doc-42"})";
  const std::string unauthenticated = "GET /v1/info HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::atomic<int> next{0}, wrong{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kClientConnections; ++w) {
    workers.emplace_back([&] {
      std::unique_ptr<tavrin::testing::RawConnection> connection;
      int used = 0;
      for (int i; (i = next.fetch_add(1)) < 2 * count;) {
        if (!connection || used == kRequestsPerConnection) {
          connection = std::make_unique<tavrin::testing::RawConnection>(port);
          used = 0;
        }
        bool with_token = i % 2 == 0;
        connection->send(with_token ? authenticated : unauthenticated);
        auto response = connection->read_response();
        ++used;
        if (!response || response->status != (with_token ? 204 : 401)) {
          ++wrong;
          connection.reset();
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  if (wrong.load()) std::fprintf(stderr, "%d requests got the wrong answer\n", wrong.load());
  return wrong.load() == 0 ? 0 : 1;
}

bool run_client_process(uint16_t port, int count) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string port_text = std::to_string(port), count_text = std::to_string(count);
  char* argv[] = {self.data(), const_cast<char*>("--client"), port_text.data(), count_text.data(), nullptr};
  pid_t child;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_BrokerUnderLoad(benchmark::State& state) {
  const int count = requests_per_kind();
  auto windowing = std::make_shared<QuietWindowing>();
  webframe::Builder builder;
  tavrin::register_app_state(builder, tavrin::InitialState{tavrin::ManagedOrigin{}, "backend", "launch",
                                                           tavrin::initial_integration_host(std::string(kToken))});
  webframe::AppContext context;
  context.config.version = "1.0.8";
  auto app = std::move(builder).TEST_build_with(std::move(context), windowing);
  if (app.is_error()) return state.SkipWithError(app.error().message().c_str());
  const webframe::AppHandle handle = app.value().handle();
  auto port = tavrin::start_integration_broker(handle);
  if (port.is_error()) return state.SkipWithError(port.error().message().c_str());

  // Every answered request writes a log line; the terminal need not see them.
  int saved_stderr = ::dup(2);
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 2);

  long rss_after_first = 0;
  double seconds = 0;
  double max_latency_ms = 0;
  bool right = true;
  int round = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    // Probes the main thread's responsiveness while the load runs. A probe
    // still queued at the end of a round runs in the next one, so it keeps
    // what it writes alive itself.
    auto worst = std::make_shared<std::atomic<double>>(0);
    std::thread probe([&] {
      while (!done.load()) {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        (void)handle.run_on_main([worst, ran, posted = Clock::now()] {
          double waited = std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
          if (waited > worst->load()) worst->store(waited);
          ran->store(true);
        });
        while (!ran->load() && !done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    auto started = Clock::now();
    std::thread client([&] {
      right = run_client_process(port.value(), count) && right;
      done.store(true);
    });
    windowing->run_jobs_until(done);
    client.join();
    probe.join();
    seconds += std::chrono::duration<double>(Clock::now() - started).count();
    max_latency_ms = std::max(max_latency_ms, worst->load());
    if (++round == 1) rss_after_first = resident_kib();
  }

  ::dup2(saved_stderr, 2);
  ::close(null);
  ::close(saved_stderr);
  tavrin::stop_integration_broker(handle);
  if (!right) return state.SkipWithError("requests got the wrong answers");
  state.counters["requests_per_s"] = 2.0 * count * round / seconds;
  state.counters["main_latency_max_ms"] = max_latency_ms;
  state.counters["rss_growth_kib"] = static_cast<double>(resident_kib() - rss_after_first);
}
BENCHMARK(BM_BrokerUnderLoad)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--client") return run_client(std::atoi(argv[2]), std::atoi(argv[3]));
  // The host log goes under a data directory of the benchmark's own.
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-broker-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data())) ::setenv("TAVRIN_DATA_DIR", pattern.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return 0;
}
