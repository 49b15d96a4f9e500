// A small application on the framework, run in a real window: its pages (in
// smoke_pages/) call the host through the bridge and report what they saw;
// this program judges and exits with 0 when everything held, 1 otherwise.
// Exits with 77 (skipped) without a display.
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "webframe/arguments.h"
#include "webframe/builder.h"
#include "webframe/directory_assets.h"
#include "webframe/thread.h"

namespace {

using webframe::Json;

// 77 is the exit code that marks the run as skipped.
constexpr int kSkipped = 77;
// The one URL the navigation hook denies; the strict phase checks that the window never reached
// it.
constexpr const char* kForbidden = "app://localhost/forbidden.html";

// Written by the main thread and by worker threads, so every push goes through the mutex.
std::vector<std::string> g_failures;
std::mutex g_failures_mutex;

// Each result is printed and flushed at once, so the log is complete even when the watchdog ends
// the process with _exit.
void expect(bool condition, const std::string& what) {
  std::printf("%s %s\n", condition ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!condition) {
    std::lock_guard lock(g_failures_mutex);
    g_failures.push_back(what);
  }
}

// Adds a hash for the boot page's one inline script to the directory's files.
class HashingAssets : public webframe::AssetProvider {
 public:
  // Wraps the directory's files and passes every call through, adding only a CSP hash for the boot
  // page.
  explicit HashingAssets(std::shared_ptr<webframe::AssetProvider> files) : files_(std::move(files)) {}
  void prepare_assets() override { files_->prepare_assets(); }
  std::optional<std::vector<uint8_t>> lookup_asset(std::string_view key) const override {
    return files_->lookup_asset(key);
  }
  std::vector<webframe::AssetEntry> list_assets() const override { return files_->list_assets(); }
  // The policy allows an inline script only when its exact text hashes to this value, so the
  // string must match the page's script byte for byte.
  std::vector<webframe::CspSourceHash> page_csp_hashes(std::string_view key) const override {
    if (key != "/index.html") return {};
    const std::string script = "window.inlineScriptRan = true;";
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()), static_cast<gssize>(script.size()));
    // 32 bytes is the size of a SHA-256 digest.
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    std::string source = std::string("'sha256-") + base64 + "'";
    g_free(base64);
    return {{webframe::CspSourceHash::Kind::Script, source}};
  }

 private:
  std::shared_ptr<webframe::AssetProvider> files_;
};

// Records every navigation it is asked about and denies one URL.
class NavigationRecorder : public webframe::Plugin {
 public:
  std::string_view name() const override { return "recorder"; }
  webframe::NavigationDecision on_navigation(const webframe::AppHandle&,
                                             const webframe::NavigationRequest& request) override {
    // Navigations can be reported while the main thread reads seen, so both sides take this lock.
    std::lock_guard lock(mutex);
    seen.emplace_back(request.url);
    // Only an exact match with kForbidden is denied; every other URL is allowed.
    return request.url == kForbidden ? webframe::NavigationDecision::Deny : webframe::NavigationDecision::Allow;
  }
  std::mutex mutex;
  std::vector<std::string> seen;
};

webframe::AppContext smoke_context() {
  webframe::AppContext context;
  context.config.product_name = "Smoke";
  context.config.version = "2.3.4";
  context.config.identifier = "org.example.webframe-smoke";
  context.config.bridge_global = "__SMOKE_IPC__";
  // The sandboxed frame has an opaque origin, so its script needs the scheme.
  context.config.csp = "default-src 'self'; script-src 'self' app:; connect-src 'self' ipc:; frame-src 'self'";
  webframe::WindowRecipe main;
  main.label = "main";
  main.url = "index.html";
  main.title = "webframe smoke";
  main.inner_size = {640, 480};
  main.min_inner_size = webframe::Size{320, 240};
  main.center = true;
  main.window_background = webframe::Color{10, 10, 10, 255};
  main.webview_background = webframe::Color{10, 10, 10, 255};
  context.config.windows = {main};
  context.package.name = "Smoke";
  // The literal is a valid version, so value() cannot fail here.
  context.package.version = webframe::SemVer::parse("2.3.4").value();
  // SMOKE_PAGES_DIR comes from the build; its pages are what the window loads.
  context.assets = std::make_shared<HashingAssets>(webframe::make_directory_assets(SMOKE_PAGES_DIR));
  // Only the main window is granted these three framework commands; plugin:event|emit is left out,
  // which judge_main expects the bridge to refuse.
  webframe::GrantEntry local;
  local.window_patterns = {"main"};
  for (const char* command : {"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten"})
    context.grant.allowed[command] = {local};
  return context;
}

// A missing "ok" counts as not answered.
bool answered(const Json& outcome, const Json& value) { return outcome.value("ok", false) && outcome["value"] == value; }
bool failed_with(const Json& outcome, const std::string& error) {
  // A missing "ok" defaults to true, so an outcome without it never counts as a failure, and a
  // missing error reads as empty.
  return !outcome.value("ok", true) && outcome.value("error", "") == error;
}

// The text round trips of texts.js: each comes back exactly, except the
// text that is not well-formed, which its JSON form cannot carry.
void judge_texts(const Json& texts, const std::string& prefix) {
  // Each named text must come back both successfully and unchanged.
  for (const char* name : {"empty", "oneChar", "multiByte", "multiMiBAscii", "multiMiBMultiByte"})
    expect(texts[name] == Json{{"ok", true}, {"same", true}}, prefix + "the text comes back exactly: " + name);
  // Only the lone-surrogate text is refused, and with this exact message.
  expect(failed_with(texts["loneSurrogate"], "IPC call refused: malformed message"),
         prefix + "a text that is not well-formed is refused");
}

// Checks the report from index.html; the page URL must equal the location the page itself saw.
void judge_main(const Json& r, NavigationRecorder& recorder) {
  expect(r["location"].get<std::string>().starts_with("app://localhost/"), "the page comes from the asset origin");
  expect(r["inlineScriptRan"] == true, "the inline script ran under the policy with its hash");
  expect(answered(r["json"], "h\u00e9llo"), "a JSON command answers JSON");
  expect(answered(r["bytes"], Json::array({1, 2, 3})), "a bytes command answers raw bytes");
  expect(answered(r["rawBody"], 4), "a raw body reaches the host as bytes");
  expect(failed_with(r["error"], "deliberate failure"), "an error answer rejects with its text");
  expect(failed_with(r["unknown"], "Command x not found"), "an unknown command is not found");
  expect(answered(r["pageUrl"], r["location"]), "the call carries the page URL");
  expect(answered(r["version"], "2.3.4"), "the granted version command answers");
  expect(failed_with(r["refusedPlugin"], "Command plugin:event|emit not allowed by ACL"),
         "an ungranted framework command is refused");
  expect(r["event"]["received"] == true && r["event"]["payload"] == Json{{"n", 1}}, "an emitted event reaches the listener");
  const Json& frame = r["frame"];
  expect(frame["hasGlobal"] == false, "the iframe has no bridge global");
  expect(frame["parentReachable"] == false, "the iframe cannot reach the top page's bridge");
  expect(frame["fetchAnswered"] == false, "the iframe's scheme call is refused");
  expect(frame["textFetchAnswered"] == false, "the iframe's text-argument scheme call is refused");
  expect(frame["handlerAnswered"] == false && frame["handlerObjectAnswered"] == false &&
             frame["handlerBytesAnswered"] == false,
         "the iframe's message-handler calls are refused");
  // An iframe posting with a guessed key must be refused with this exact reason, not just fail.
  expect(frame.value("handlerAnsweredError", "") == "IPC call refused: it does not come from the window's page",
         "a message with a guessed key is refused as not the page's");
  judge_texts(r["texts"], "");
  // The first navigation seen must be the initial load of index.html.
  std::lock_guard lock(recorder.mutex);
  expect(!recorder.seen.empty() && recorder.seen.front() == "app://localhost/index.html",
         "the navigation hook saw the initial load");
}

void judge_strict(const Json& r) {
  expect(answered(r["json"], "strict"), "fallback: JSON answer");
  expect(answered(r["bytes"], Json::array({1, 2, 3})), "fallback: bytes answer");
  expect(failed_with(r["error"], "deliberate failure"), "fallback: error answer");
  expect(failed_with(r["unknown"], "Command x not found"), "fallback: unknown command");
  expect(answered(r["rawBody"], 2), "fallback: raw body");
  judge_texts(r["texts"], "fallback: ");
}

// Returns true when it handled the command and false for any other name; the page's
// unknown-command check expects "Command x not found" for those.
bool handle(const webframe::Invocation& call, NavigationRecorder& recorder) {
  const std::string& name = call.command();
  if (name == "echo") {
    auto text = webframe::string_arg(call, "text");
    // The comma expression rejects first and then returns true.
    if (text.is_error()) return call.reject(text.error().message()), true;
    // Answered from a worker, as task commands are.
    call.app().runtime().spawn([call, text = text.value()] { call.resolve(text); });
    return true;
  }
  if (name == "bytes") return call.resolve_bytes({1, 2, 3}), true;
  // A call without a raw body answers 0.
  if (name == "body_length") return call.resolve(call.bytes() ? call.bytes()->size() : 0), true;
  if (name == "fail") return call.reject("deliberate failure"), true;
  if (name == "page_url") return call.resolve(call.page_url()), true;
  if (name == "emit_ping") {
    call.app().emit("ping", Json{{"n", 1}});
    return call.resolve(nullptr), true;
  }
  if (name == "report") {
    auto phase = webframe::string_arg(call, "phase");
    auto results = webframe::json_arg(call, "results");
    if (phase.is_error() || results.is_error()) return call.reject("bad report"), true;
    // After judging the main page, the window is sent to the forbidden URL; the later report from
    // strict.html shows the hook stopped it.
    if (phase.value() == "main") {
      judge_main(results.value(), recorder);
      auto window = call.window();
      // navigate only queues the request; Deny comes later from the hook, so this must still
      // succeed.
      expect(window->navigate(kForbidden).ok(), "navigate accepts the forbidden URL (the hook decides)");
      call.resolve(nullptr);
    } else {
      // Any phase other than "main" is judged as the strict page's report.
      judge_strict(results.value());
      call.resolve(nullptr);
      std::lock_guard lock(recorder.mutex);
      bool denied_seen = std::find(recorder.seen.begin(), recorder.seen.end(), kForbidden) != recorder.seen.end();
      expect(denied_seen, "the hook was asked about the forbidden URL");
      auto url = call.window()->url();
      // The window still being on strict.html shows that the denied navigation never happened.
      expect(url.ok() && url.value() == "app://localhost/strict.html", "the denied navigation did not happen");
      (void)call.app().exit(g_failures.empty() ? 0 : 1);
    }
    return true;
  }
  return false;
}

int run() {
  // Without either display variable GTK cannot open a window, so the run is skipped.
  if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) {
    std::puts("no display: skipped");
    return kSkipped;
  }
  auto recorder = std::make_shared<NavigationRecorder>();
  webframe::Builder builder;
  builder.plugin(recorder)
      .invoke_handler([recorder](const webframe::Invocation& call) { return handle(call, *recorder); })
      .setup([](const webframe::AppHandle& app) {
        // Nothing here may wait forever.
        MUST(webframe::Thread::spawn({"watchdog", 0}, [] {
          sleep(60);
          std::puts("FAIL the smoke test timed out");
          std::fflush(stdout);
          _exit(2);
        })).detach();
        // Windows are built from worker threads too (carried to the main thread).
        if (!g_getenv("SMOKE_NO_AUX")) MUST(webframe::Thread::spawn({"builder", 0}, [app] {
          webframe::WindowRecipe aux;
          aux.label = "aux";
          aux.url = "frame.html";
          auto window = app.build_window(aux);
          expect(window.ok(), "a worker builds a window");
          expect(app.get_window("aux") != nullptr, "the window is found by its label");
          // The label of the first window is still in use, so a second build with it must fail.
          auto again = app.build_window(aux);
          expect(again.is_error(), "a second window with the same label is refused");
          expect(window.ok() && window.value()->destroy().ok(), "a worker destroys a window");
          expect(app.get_window("aux") == nullptr, "a destroyed window is gone");
          // Calls on a destroyed window's handle must fail, not crash.
          expect(window.ok() && window.value()->url().is_error(), "a destroyed window's calls fail");
        })).detach();
        return webframe::Status{};
      });
  auto app = std::move(builder).build(smoke_context());
  if (app.is_error()) {
    std::printf("FAIL build: %s\n", app.error().message().c_str());
    return 1;
  }
  // The callback only logs the exit request; the code given to exit in handle is printed here.
  app.value().run([](const webframe::AppHandle&, webframe::RunEvent& event) {
    if (event.kind() == webframe::RunEvent::Kind::ExitRequested)
      std::printf("exit requested with code %d\n", event.exit_code().value_or(-1));
  });
}

}  // namespace

// run is passed to run_main rather than called directly.
int main() { return webframe::run_main(run); }
