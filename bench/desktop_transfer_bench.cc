// Throughput of the document read and the export write through the command
// bridge, against WebKit's own transfer of the same bytes through a bare
// custom scheme, in one real window (run under Xvfb):
//
//   xvfb-run -a build/bench/desktop_transfer_bench
//
// - down: read_document_file of a granted 50 MiB file, page call to
//   ArrayBuffer, against a bare scheme answer of the same 50 MiB from memory
//   to fetch().arrayBuffer(); target: at least 90 % of the bare rate;
// - up: write_export_file of 50 MiB as base64 in its JSON arguments, page
//   call to file on disk, against a bare fetch POST of the same 50 MiB read
//   whole on the host; target: at least 50 % of the bare rate.
// The bridge's own binary answer of the same 50 MiB from memory, without any
// checks, is printed too: what the bridge costs beyond WebKit.
//
// The page (desktop_transfer_pages/) does the timing; this program prints it
// and exits with 1 when a target is missed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "bare_webkit.h"
#include "base/large_buffer.h"
#include "desktop_commands/document_types.h"
#include "startup/command_dispatch.h"
#include "state/app_state.h"
#include "testing/window_harness.h"
#include "webframe/arguments.h"
#include "webframe/fs_scope.h"
#include "webframe/testing/page_server.h"

namespace tavrin {
namespace {

using webframe::Json;

constexpr const char* kTitle = "desktop transfer benchmark";
constexpr const char* kBareScheme = "benchbare";
constexpr size_t kSize = kDocumentSizeLimit;
constexpr double kReadTarget = 0.9;
constexpr double kWriteTarget = 0.5;

struct Bench {
  std::filesystem::path root;
  std::filesystem::path document;
  std::filesystem::path export_path;
  std::vector<uint8_t> bytes;
  GBytes* shared = nullptr;  // `bytes`, for the bare scheme's answers
  std::string page_origin;
};

// The bare scheme: /down answers the bytes from memory; /up reads the
// request's body whole and answers its length.
void on_bare_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  GBytes* body = nullptr;
  if (path == "/down") {
    body = g_bytes_ref(bench->shared);
  } else {
    size_t received = 0;
    if (GInputStream* upload = webkit_uri_scheme_request_get_http_body(request)) {
      std::vector<uint8_t> whole;
      char buffer[64 * 1024];
      for (gssize got; (got = g_input_stream_read(upload, buffer, sizeof buffer, nullptr, nullptr)) > 0;)
        whole.insert(whole.end(), buffer, buffer + got);
      received = whole.size();
      g_object_unref(upload);
    }
    std::string text = std::to_string(received);
    body = g_bytes_new(text.data(), text.size());
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", bench->page_origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

double mb_per_s(double ms) { return kSize / 1e6 / (ms / 1000.0); }

std::string list(const Json& values) {
  std::string text;
  for (const auto& v : values) text += (text.empty() ? "" : ", ") + std::to_string(v.get<double>()).substr(0, 6);
  return text;
}

void print_line(const char* what, const Json& r, const char* key) {
  const double ms = r["medians"][key];
  std::printf("  %-24s %8.1f ms  %7.1f MB/s   (%s)\n", what, ms, mb_per_s(ms), list(r[key]).c_str());
}

int report(const Json& r) {
  if (r.contains("error")) {
    std::printf("FAIL %s\n", r["error"].get<std::string>().c_str());
    return 1;
  }
  std::printf("50 MiB each way, median of %zu rounds (ms per round: ...)\n", r["read"].size());
  std::printf(" down\n");
  print_line("read_document_file", r, "read");
  print_line("bridge binary answer", r, "raw");
  print_line("bare scheme answer", r, "bareDown");
  std::printf(" up\n");
  print_line("write_export_file", r, "write");
  print_line("bare scheme POST", r, "bareUp");
  const double read = r["medians"]["bareDown"].get<double>() / r["medians"]["read"].get<double>();
  const double write = r["medians"]["bareUp"].get<double>() / r["medians"]["write"].get<double>();
  std::printf("read / bare answer: %.0f %% (target at least %.0f %%)\n", read * 100, kReadTarget * 100);
  std::printf("write / bare upload: %.0f %% (target at least %.0f %%)\n", write * 100, kWriteTarget * 100);
  return read >= kReadTarget && write >= kWriteTarget ? 0 : 1;
}

bool handle(const webframe::Invocation& call, const Bench& bench) {
  const std::string& name = call.command();
  if (name == "bench_setup") {
    call.resolve(Json{{"documentPath", bench.document.string()},
                      {"exportPath", bench.export_path.string()},
                      {"size", kSize},
                      {"bareOrigin", std::string(kBareScheme) + "://bench"}});
    return true;
  }
  if (name == "bench_raw_bytes") {
    // A fresh copy in a buffer made as the document read makes its own, so
    // that the line shows the bridge, not this command's page faults.
    std::vector<uint8_t> copy = large_zeroed_buffer(bench.bytes.size());
    std::memcpy(copy.data(), bench.bytes.data(), copy.size());
    call.resolve_bytes(std::move(copy));
    return true;
  }
  if (name == "bench_approve") {
    if (auto state = call.app().state<ExportSaveState>().lock())
      (*state)->approved_paths.insert(webframe::string_arg(call, "path").value());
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

int run() {
  if (!testing::display_available()) return 1;
  auto bench = std::make_shared<Bench>();
  bench->root = std::filesystem::temp_directory_path() / ("desktop-transfer-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(bench->root);
  bench->document = bench->root / "document.pdf";
  bench->export_path = bench->root / "export.bin";
  bench->bytes.resize(kSize);
  std::mt19937 random(7);
  for (auto& byte : bench->bytes) byte = static_cast<uint8_t>(random());
  bench->shared = g_bytes_new_static(bench->bytes.data(), bench->bytes.size());
  std::ofstream(bench->document, std::ios::binary)
      .write(reinterpret_cast<const char*>(bench->bytes.data()), static_cast<std::streamsize>(kSize));

  auto server = MUST(webframe::testing::PageServer::start(BENCH_PAGES_DIR));
  bench->page_origin = "http://127.0.0.1:" + std::to_string(server->port());
  ManagedOrigin origin;
  **origin.endpoint->lock() = BackendEndpoint{"launch", server->port()};

  webframe::Builder builder;
  builder.plugin(webframe::fs_scope_plugin());
  register_app_state(builder, {origin, "token", "launch", initial_integration_host(std::nullopt)});
  builder.invoke_handler([bench](const webframe::Invocation& call) { return handle(call, *bench); });
  builder.setup([bench](const webframe::AppHandle& app) -> webframe::Status {
    TRY(webframe::allow_file(app, bench->document));
    testing::start_watchdog(std::chrono::seconds(1800), "the benchmark");
    WebKitWebView* view = bench::find_web_view(kTitle);
    if (!view) return webframe::Error("the window's web view was not found");
    WebKitWebContext* context = webkit_web_view_get_context(view);
    webkit_web_context_register_uri_scheme(context, kBareScheme, on_bare_request, bench.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kBareScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBareScheme);
    return {};
  });
  return testing::run_window_app(std::move(builder),
                                 testing::window_test_context({.url = server->url("index.html"),
                                                               .identifier = "app.tavrin.native-transfer-bench",
                                                               .title = kTitle,
                                                               .bridge_global = "__BENCH_IPC__"}));
}

}  // namespace
}  // namespace tavrin

int main() { return webframe::run_main(tavrin::run); }
