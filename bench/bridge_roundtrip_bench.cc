// The command bridge against WebKit itself, in one real window (run under
// Xvfb):
//
//   xvfb-run -a build/bench/bridge_roundtrip_bench
//
// - round trip: a small JSON command (`is_backend_ready`: the page's call,
//   the host's dispatcher with its origin guard, the answer) against a bare
//   WebKit script-message reply (a handler that answers at once); target: the
//   command's median within 1.2 times the bare reply's;
// - event: an event from host to page through the framework's `emit`
//   against a bare script evaluated in the page, both set off by the same
//   bare message (reported, no target).
//
// The page (bridge_pages/) does the timing, in batches of calls (its clock is
// coarse), both kinds of each pair alternating; this program prints the
// figures and exits with 1 when the round trip misses its target.
#include <cstdio>
#include <optional>

#include "bare_webkit.h"
#include "startup/command_dispatch.h"
#include "state/app_state.h"
#include "testing/window_harness.h"
#include "webframe/arguments.h"
#include "webframe/testing/page_server.h"

namespace tavrin {
namespace {

using webframe::Json;

constexpr const char* kTitle = "bridge round-trip benchmark";
constexpr double kTarget = 1.2;

// What the bare message handler needs: the application, for the framework's
// own emit, and the view, for the bare script.
struct BareSide {
  std::optional<webframe::AppHandle> app;
  WebKitWebView* view = nullptr;
};

// The bare handler: answers every message at once; "emit-ours" and
// "emit-bare" first send the page the message's number as an event, through
// the framework or as a bare script.
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer data) {
  auto* bare = static_cast<BareSide*>(data);
  JSCValue* kind_value = jsc_value_object_get_property(message, "kind");
  gchar* kind = jsc_value_to_string(kind_value);
  if (g_strcmp0(kind, "emit-ours") == 0 || g_strcmp0(kind, "emit-bare") == 0) {
    JSCValue* seq_value = jsc_value_object_get_property(message, "seq");
    const int seq = jsc_value_to_int32(seq_value);
    g_object_unref(seq_value);
    if (g_strcmp0(kind, "emit-ours") == 0) {
      bare->app->emit("bench-event", seq);
    } else {
      std::string script = "window.__bareEvent(" + std::to_string(seq) + ")";
      webkit_web_view_evaluate_javascript(bare->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }
  g_free(kind);
  g_object_unref(kind_value);
  JSCValue* answer = jsc_value_new_boolean(jsc_value_get_context(message), FALSE);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void print_pair(const char* what, const Json& ours, const Json& bare) {
  std::printf("  %-26s median %7.3f ms  mean %7.3f ms  p90 %7.3f ms\n", what, ours["median"].get<double>(),
              ours["mean"].get<double>(), ours["p90"].get<double>());
  std::printf("  %-26s median %7.3f ms  mean %7.3f ms  p90 %7.3f ms\n", "  bare WebKit", bare["median"].get<double>(),
              bare["mean"].get<double>(), bare["p90"].get<double>());
  std::printf("  %-26s %.2f (median), %.2f (mean)\n", "  ratio", ours["median"].get<double>() / bare["median"].get<double>(),
              ours["mean"].get<double>() / bare["mean"].get<double>());
}

int report(const Json& r) {
  if (r.contains("error")) {
    std::printf("FAIL %s\n", r["error"].get<std::string>().c_str());
    return 1;
  }
  std::printf("%d samples each, a sample the mean of %d calls in a row\n", r["samples"].get<int>(), r["batch"].get<int>());
  print_pair("is_backend_ready", r["roundTrip"]["ours"], r["roundTrip"]["bare"]);
  print_pair("host -> page event", r["event"]["ours"], r["event"]["bare"]);
  const double ratio = r["roundTrip"]["ours"]["median"].get<double>() / r["roundTrip"]["bare"]["median"].get<double>();
  std::printf("round trip / bare reply: %.2f (target at most %.1f)\n", ratio, kTarget);
  return ratio <= kTarget ? 0 : 1;
}

int run() {
  if (!testing::display_available()) return 1;
  auto server = MUST(webframe::testing::PageServer::start(BENCH_PAGES_DIR));
  ManagedOrigin origin;
  **origin.endpoint->lock() = BackendEndpoint{"launch", server->port()};
  static BareSide bare;

  webframe::Builder builder;
  register_app_state(builder, {origin, "token", "launch", initial_integration_host(std::nullopt)});
  builder.invoke_handler([](const webframe::Invocation& call) {
    if (call.command() != "bench_report") return dispatch_command(call);
    int status = report(webframe::json_arg(call, "results").value());
    call.resolve(nullptr);
    (void)call.app().exit(status);
    return true;
  });
  builder.setup([](const webframe::AppHandle& app) -> webframe::Status {
    testing::start_watchdog(std::chrono::seconds(300), "the benchmark");
    bare.app.emplace(app);
    bare.view = bench::find_web_view(kTitle);
    if (!bare.view) return webframe::Error("the window's web view was not found");
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(bare.view);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "benchBare", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::benchBare", G_CALLBACK(on_bare_message), &bare);
    return {};
  });
  return testing::run_window_app(std::move(builder),
                                 testing::window_test_context({.url = server->url("index.html"),
                                                               .identifier = "app.tavrin.native-bridge-bench",
                                                               .title = kTitle,
                                                               .bridge_global = "__BENCH_IPC__"}));
}

}  // namespace
}  // namespace tavrin

int main() { return webframe::run_main(tavrin::run); }
