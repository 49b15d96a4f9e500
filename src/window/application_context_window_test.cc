// The application context in a real window: the main window opens on the boot
// page served from an embedded table, with the application's policy and the
// table's script hashes.
//
//   application_context_window_test probe     a small probe frontend whose
//       module scripts call the host with what the page could do
//   application_context_window_test frontend  the frontend the host embeds:
//       its boot page and every file it refers to come from the table
//
// Exits with 0 when everything held, 1 otherwise, 77 (skipped) without a
// display.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "webframe/arguments.h"
#include "webframe/builder.h"
#include "testing/window_harness.h"
#include "window/application_context.h"

namespace tavrin {

// Generated at build time from the probe frontend in testdata.
extern const EmbeddedAssetData kProbeFrontend;

namespace {

using testing::expect;
using testing::verdict;
using webframe::Json;

// Records every key the framework asks the table for, and calls `on_lookup`
// after each lookup.
class RecordingAssets : public webframe::AssetProvider {
 public:
  explicit RecordingAssets(std::shared_ptr<webframe::AssetProvider> table) : table_(std::move(table)) {}

  void prepare_assets() override { table_->prepare_assets(); }
  std::optional<std::vector<uint8_t>> lookup_asset(std::string_view key) const override {
    auto contents = table_->lookup_asset(key);
    std::function<void()> notify;
    {
      std::lock_guard lock(mutex_);
      looked_up_.emplace(key);
      notify = on_lookup;
    }
    if (notify) notify();
    return contents;
  }
  std::vector<webframe::AssetEntry> list_assets() const override { return table_->list_assets(); }
  std::vector<webframe::CspSourceHash> page_csp_hashes(std::string_view key) const override {
    return table_->page_csp_hashes(key);
  }

  std::set<std::string> looked_up() const {
    std::lock_guard lock(mutex_);
    return looked_up_;
  }
  void set_on_lookup(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    on_lookup = std::move(callback);
  }

 private:
  std::shared_ptr<webframe::AssetProvider> table_;
  mutable std::mutex mutex_;
  mutable std::set<std::string> looked_up_;
  std::function<void()> on_lookup;
};

// The scripts and stylesheets the boot page refers to that the table holds
// (the page icon is left out: the webview does not load icons).
std::vector<std::string> boot_page_references(const webframe::AssetProvider& assets) {
  const auto page = assets.lookup_asset("/index.html");
  const std::string html = page ? std::string(page->begin(), page->end()) : "";
  std::vector<std::string> refs;
  for (size_t at = html.find("=\"/"); at != std::string::npos; at = html.find("=\"/", at + 1)) {
    const std::string ref = html.substr(at + 2, html.find('"', at + 2) - at - 2);
    if ((ref.ends_with(".js") || ref.ends_with(".css")) && assets.lookup_asset(ref)) refs.push_back(ref);
  }
  return refs;
}

// The policy as the page must receive it: the configured text with the
// page's hashes added to script-src.
std::string expected_policy(const std::string& policy, const std::vector<webframe::CspSourceHash>& hashes) {
  const std::string directive = "script-src 'self'";
  std::string with_hashes = directive;
  for (const auto& hash : hashes) with_hashes += " " + hash.source;
  std::string expected = policy;
  expected.replace(expected.find(directive + ";"), directive.size(), with_hashes);
  return expected;
}

// What the page's fetches at the asset origin got: the first of the request
// path, the path + ".html", the path + "/index.html" and the boot page, with
// the policy on pages only.
void judge_serving(const Json& serving, const std::string& page_policy) {
  struct Row {
    const char* path;
    const char* type;
    const char* body_start;
  };
  const Row rows[] = {
      {"/", "text/html", "<!DOCTYPE html>\n<html lang=\"en\">"},
      {"/index.html?x=1#y", "text/html", "<!DOCTYPE html>\n<html lang=\"en\">"},
      {"/favicon.svg/", "image/svg+xml", "<svg "},
      {"/%66avicon.svg", "image/svg+xml", "<svg "},
      {"/guide", "text/html", "<!DOCTYPE html><title>Guide</title>"},
      {"/docs", "text/html", "<!DOCTYPE html><title>Docs</title>"},
      {"/assets/missing-00000000.js", "text/html", "<!DOCTYPE html>\n<html lang=\"en\">"},
  };
  for (const Row& row : rows) {
    const Json answer = serving.value(row.path, Json::object());
    const bool page = std::string(row.type) == "text/html";
    const Json no_policy = nullptr;
    const bool served = answer.value("status", 0) == 200 && answer.value("type", "").starts_with(row.type) &&
                        answer.value("body", "").starts_with(row.body_start) &&
                        (page ? answer.value("policy", "") == page_policy : answer.value("policy", Json()) == no_policy);
    expect(served, std::string("serving ") + row.path);
    if (!served) std::printf("     got %s\n", answer.dump().c_str());
  }
}

int run_probe() {
  webframe::AppContext context = build_application_context(kProbeFrontend);
  auto assets = std::make_shared<RecordingAssets>(context.assets);
  context.assets = assets;
  const std::string policy = context.config.csp.value_or("");
  const auto hashes = assets->page_csp_hashes("/index.html");

  webframe::Builder builder;
  builder
      .invoke_handler([=](const webframe::Invocation& call) {
        if (call.command() != "embedded_page_report") return false;
        const Json r = call.json() ? *call.json() : Json::object();
        expect(true, "a module script of the served page called the host");
        expect(r.value("location", "") == "app://localhost/index.html", "the boot page is at the asset origin");
        expect(r.value("inlineScriptRan", true) == false, "an injected inline script is blocked");
        expect(r.value("violatedDirective", "").starts_with("script-src"), "the block is the policy's script-src");
        expect(r.value("localStorage", "") == "stored", "browser storage works on the asset origin");
        expect(r.value("healthStatus", 0) == 200, "an unknown path answers 200");
        expect(r.value("healthContentType", "").starts_with("text/html"), "an unknown path answers HTML");
        expect(r.value("healthBody", "").starts_with("<!DOCTYPE html>"), "an unknown path answers the boot page");
        expect(hashes.size() == 2, "one hash for each of the two scripts");
        expect(r.value("pagePolicy", "") == expected_policy(policy, hashes),
               "the page's policy is the configured one plus the script hashes");
        judge_serving(r.value("serving", Json::object()), expected_policy(policy, hashes));
        const auto seen = assets->looked_up();
        for (const char* key : {"/index.html", "/assets/boot-Pr0be001.js", "/assets/probe-Pr0be002.js"}) {
          expect(seen.count(key) == 1, std::string("served from the table: ") + key);
        }
        call.resolve(nullptr);
        (void)call.app().exit(verdict());
        return true;
      })
      .setup([](const webframe::AppHandle&) {
        testing::start_watchdog(std::chrono::seconds(60));
        return webframe::Status{};
      });
  return testing::run_window_app(std::move(builder), std::move(context));
}

int run_frontend() {
  webframe::AppContext context = build_application_context(kEmbeddedFrontend);
  std::vector<std::string> expected = boot_page_references(*context.assets);
  expected.push_back("/index.html");
  expect(expected.size() > 1, "the boot page refers to files of the table");
  auto assets = std::make_shared<RecordingAssets>(context.assets);
  context.assets = assets;

  webframe::Builder builder;
  builder.setup([assets, expected](const webframe::AppHandle& app) {
    testing::start_watchdog(std::chrono::seconds(60));
    // The window exists before the set-up hook runs, so the page may have
    // loaded already: check now and after every further lookup.
    auto done = std::make_shared<std::once_flag>();
    auto check = [assets, expected, app, done] {
      const auto seen = assets->looked_up();
      if (!std::all_of(expected.begin(), expected.end(), [&](const auto& key) { return seen.count(key); })) return;
      std::call_once(*done, [&] {
        for (const std::string& key : expected) expect(true, "served from the table: " + key);
        (void)app.run_on_main([app] {
          auto window = app.get_window("main");
          auto url = window ? window->url() : webframe::ErrorOr<std::string>(webframe::Error("no window"));
          expect(url.ok() && url.value() == "app://localhost/index.html", "the main window shows the boot page");
          (void)app.exit(verdict());
        });
      });
    };
    assets->set_on_lookup(check);
    check();
    return webframe::Status{};
  });
  return testing::run_window_app(std::move(builder), std::move(context));
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  if (!tavrin::testing::display_available()) return tavrin::testing::kSkippedExitCode;
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode != "probe" && mode != "frontend") {
    std::fprintf(stderr, "usage: application_context_window_test probe|frontend\n");
    return 2;
  }
  return webframe::run_main(mode == "probe" ? tavrin::run_probe : tavrin::run_frontend);
}
