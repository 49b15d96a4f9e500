// Throughput of the document read and the export write through the command
// bridge, in a real window (run under Xvfb):
//
//   xvfb-run -a build/bench/desktop_transfer_bench
//
// - read_document_file of a granted 50 MiB file, page call to ArrayBuffer,
//   against a plain binary answer of the same 50 MiB from memory without any
//   checks (the bridge's own transfer limit); target: at least 80 % of it;
// - write_export_file of 50 MiB as base64, page call to file on disk.
//
// The page (desktop_transfer_pages/) does the timing; this program prints it
// and exits with 1 when the read misses its target.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "app_state.h"
#include "command_dispatch.h"
#include "document_types.h"
#include "webframe/arguments.h"
#include "webframe/builder.h"
#include "webframe/fs_scope.h"
#include "webframe/testing/page_server.h"
#include "webframe/thread.h"

namespace tavrin {
namespace {

using webframe::Json;

constexpr size_t kSize = kDocumentSizeLimit;
constexpr double kTarget = 0.8;

struct Bench {
  std::filesystem::path root;
  std::filesystem::path document;
  std::filesystem::path export_path;
  std::vector<uint8_t> bytes;
};

double mb_per_s(double ms) { return kSize / 1e6 / (ms / 1000.0); }

int report(const Json& r) {
  if (r.contains("error")) {
    std::printf("FAIL %s\n", r["error"].get<std::string>().c_str());
    return 1;
  }
  auto list = [](const Json& values) {
    std::string text;
    for (const auto& v : values) text += (text.empty() ? "" : ", ") + std::to_string(v.get<double>()).substr(0, 6);
    return text;
  };
  double read = r["medians"]["read"], raw = r["medians"]["raw"], write = r["medians"]["write"];
  std::printf("50 MiB through the bridge, median of %zu rounds (ms per round: ...)\n", r["read"].size());
  std::printf("  read_document_file   %8.1f ms  %7.1f MB/s   (%s)\n", read, mb_per_s(read), list(r["read"]).c_str());
  std::printf("  plain binary answer  %8.1f ms  %7.1f MB/s   (%s)\n", raw, mb_per_s(raw), list(r["raw"]).c_str());
  std::printf("  write_export_file    %8.1f ms  %7.1f MB/s   (%s)\n", write, mb_per_s(write), list(r["write"]).c_str());
  double ratio = raw / read;
  std::printf("read / plain answer: %.0f %% (target at least %.0f %%)\n", ratio * 100, kTarget * 100);
  return ratio >= kTarget ? 0 : 1;
}

bool handle(const webframe::Invocation& call, const Bench& bench, ExportSaveState& save_state) {
  const std::string& name = call.command();
  if (name == "bench_setup") {
    call.resolve(Json{{"documentPath", bench.document.string()}, {"exportPath", bench.export_path.string()},
                      {"size", kSize}});
    return true;
  }
  if (name == "bench_raw_bytes") {
    call.resolve_bytes(bench.bytes);
    return true;
  }
  if (name == "bench_approve") {
    if (auto state = save_state.lock()) (*state)->approved_paths.insert(webframe::string_arg(call, "path").value());
    call.resolve(nullptr);
    return true;
  }
  if (name == "bench_report") {
    int status = report(webframe::json_arg(call, "results").value());
    std::filesystem::remove_all(bench.root);
    call.resolve(nullptr);
    (void)call.app().exit(status);
    return true;
  }
  return dispatch_command(call);
}

webframe::AppContext bench_context(const std::string& url) {
  webframe::AppContext context;
  context.config.product_name = "Tavrin";
  context.config.identifier = "app.tavrin.native-transfer-bench";
  context.config.bridge_global = "__BENCH_IPC__";
  webframe::WindowRecipe main;
  main.url = url;
  main.title = "desktop transfer benchmark";
  context.config.windows = {main};
  return context;
}

int run() {
  if (!getenv("DISPLAY")) {
    std::puts("no display: run under xvfb-run -a");
    return 1;
  }
  auto bench = std::make_shared<Bench>();
  bench->root = std::filesystem::temp_directory_path() / ("desktop-transfer-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(bench->root);
  bench->document = bench->root / "document.pdf";
  bench->export_path = bench->root / "export.bin";
  bench->bytes.resize(kSize);
  std::mt19937 random(7);
  for (auto& byte : bench->bytes) byte = static_cast<uint8_t>(random());
  std::ofstream(bench->document, std::ios::binary)
      .write(reinterpret_cast<const char*>(bench->bytes.data()), static_cast<std::streamsize>(kSize));

  auto server = MUST(webframe::testing::PageServer::start(BENCH_PAGES_DIR));
  ManagedOrigin origin;
  **origin.endpoint->lock() = BackendEndpoint{"launch", server->port()};

  webframe::Builder builder;
  builder.plugin(webframe::fs_scope_plugin());
  register_app_state(builder, {origin, "token", "launch", initial_integration_host(std::nullopt)});
  builder.invoke_handler([bench](const webframe::Invocation& call) {
    return handle(call, *bench, call.app().state<ExportSaveState>());
  });
  builder.setup([bench](const webframe::AppHandle& app) -> webframe::Status {
    TRY(webframe::allow_file(app, bench->document));
    MUST(webframe::Thread::spawn({"watchdog", 0}, [] {
      sleep(300);
      std::puts("FAIL the benchmark timed out");
      _exit(2);
    })).detach();
    return webframe::Status{};
  });
  auto app = std::move(builder).build(bench_context(server->url("index.html")));
  if (app.is_error()) {
    std::printf("FAIL build: %s\n", app.error().message().c_str());
    return 1;
  }
  app.value().run([](const webframe::AppHandle&, webframe::RunEvent&) {});
}

}  // namespace
}  // namespace tavrin

int main() { return webframe::run_main(tavrin::run); }
