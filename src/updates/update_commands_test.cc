/*
 * Tests the update commands against a FakeApp, with a local HTTPS server acting as the native
 * updater endpoint and a plain HTTP server serving the version manifest. Each test starts from a
 * cleared data directory, cleared environment variables and a main window on the backend's origin;
 * helpers serve manifests, offer a signed installer and call commands from a chosen page.
 * Installer scripts write a marker recording whether the backend's pid file and process still
 * existed when the script ran, which separates a refused install from one that stopped the backend
 * first. The last test runs the install in a death-test child process because a successful install
 * ends the host.
 */
#include "updates/update_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "startup/command_dispatch.h"
#include "state/app_state.h"
#include "storage/host_log.h"
#include "supervision/backend_launcher.h"
#include "supervision/backend_process.h"
#include "supervision/testing/supervision_test_support.h"
#include "testing/private_secret_service.h"
#include "testing/test_data_dir.h"
#include "updates/update_manifest.h"
#include "webframe/testing/fake_app.h"
#include "webframe/testing/minisign_test_key.h"
#include "webframe/testing/test_http_server.h"
#include "webframe/updater.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using webframe::Answer;
using webframe::Json;
using webframe::testing::FakeApp;
using webframe::testing::MinisignTestKey;
using webframe::testing::TestHttpServer;
using webframe::testing::to_base64;

// Must match the port in kManagedPage: SetUp records the endpoint with this port so the main
// window's page counts as managed.
constexpr uint16_t kBackendPort = 4123;
const std::string kManagedPage = "http://127.0.0.1:4123/";
const std::string kBootPage = "app://localhost/index.html";
// The exact text every guarded command answers to a page off the managed origin.
constexpr const char* kUnmanaged = "unmanaged webview origin";

class UpdateCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::clear_test_data_dir();
    // The updater's private folders go where the data directory's removal
    // takes them along (a started installer's folder stays behind).
    std::filesystem::create_directories(testing::test_data_dir() / "tmp");
    ::setenv("TMPDIR", (testing::test_data_dir() / "tmp").c_str(), 1);
    ::unsetenv(kUpdateManifestVariable);
    ::unsetenv(kUpdaterUrlVariable);
    // The updater server is HTTPS because the updater refuses insecure endpoints; the manifest
    // server can be plain HTTP.
    native_ = TestHttpServer::start_https();
    web_ = TestHttpServer::start_http();

    webframe::Builder builder = testing::supervised_builder();
    // Adds the test server's certificate as a trusted root, so the updater can reach native_ over
    // HTTPS.
    webframe::add_updater_plugin(builder, {.TEST_trusted_roots_pem = native_->certificate_pem()});
    builder.invoke_handler(dispatch_command);
    webframe::AppContext context = FakeApp::default_context();  // version 1.0.0
    // Points the updater at native_'s /latest.json with key_'s public key, so installers signed
    // with any other key fail verification.
    context.config.plugin_settings.emplace(
        webframe::kUpdaterPluginName,
        Json{{"endpoints", {native_->url("/latest.json")}},
             {"pubkey", key_.public_key_base64()},
             {"windows", {{"installMode", "passive"}}}});
    app_ = std::make_unique<FakeApp>(std::move(builder), std::move(context));
    // The endpoint recorded next makes this page the managed origin; without it every command
    // would answer kUnmanaged.
    app_->add_window("main", kManagedPage);
    **app_->handle().state<ManagedOrigin>().endpoint->lock() = BackendEndpoint{testing::kTestLaunchId, kBackendPort};
  }
  void TearDown() override {
    // Stops any backend a test recorded or launched, so none outlives the test.
    kill_backend(app_->handle());
    // A pending update holds the application through its before-exit action.
    if (auto pending = app_->handle().state<PendingUpdate>().lock()) **pending = nullptr;
    ::unsetenv(kUpdateManifestVariable);
    ::unsetenv(kUpdaterUrlVariable);
    ::unsetenv("TMPDIR");
  }

  // The page on the backend's origin, wherever the backend is.
  std::string managed_page() {
    // Reads the recorded endpoint on each call, so a backend the launcher records on another port
    // is followed.
    auto endpoint = **app_->handle().state<ManagedOrigin>().endpoint->lock();
    return "http://127.0.0.1:" + std::to_string(endpoint->port) + "/";
  }
  Answer call(const std::string& command, Json args = Json::object(), std::optional<std::string> page = std::nullopt) {
    // A missing answer fails the test, and an error answer is returned in its place so the
    // caller's assertions still run.
    auto answer = app_->call(command, std::move(args), "main", page.value_or(managed_page()))->wait(20000);
    EXPECT_TRUE(answer) << command << " was not answered";
    return answer.value_or(Answer::error("no answer"));
  }
  // Returns the shared pointer itself, so tests can compare identity across checks and see whether
  // a check replaced or kept it.
  std::shared_ptr<webframe::Update> pending() { return **app_->handle().state<PendingUpdate>().lock(); }
  std::vector<Json> events(std::string_view name) const { return testing::payloads_of(*app_, name); }

  // The signature is verified only at install, so checks can use the default value; the platform
  // key comes from update_target() so the updater finds its entry.
  Json native_manifest(const std::string& version, const std::string& signature = "c2ln") const {
    return {{"version", version},
            {"notes", "Fixes"},
            {"notes_de", "Korrekturen"},
            {"platforms",
             {{std::string(webframe::update_target()),
               {{"url", native_->url("/installer")}, {"signature", signature}}}}}};
  }
  // Registering a path again replaces its handler, which is how tests change a served body or
  // status between calls.
  static void serve_json(TestHttpServer& server, const std::string& path, std::string body, int status = 200) {
    server.get(path, [body, status](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(body, "application/json");
    });
  }
  // Offers `installer` with `signature` and has the page check for it.
  void offer(const std::string& installer, const std::string& signature) {
    // The manifest carries the signature base64-encoded, so the raw signature is encoded here.
    serve_json(*native_, "/latest.json", native_manifest("1.2.0", to_base64(signature)).dump());
    native_->get("/installer", [installer](const httplib::Request&, httplib::Response& response) {
      // Serving in 65536-byte pieces gives the progress callback many small pieces to add up into
      // per-MiB events.
      TestHttpServer::serve_in_pieces(response, installer, 65536, true);
    });
    // The assertion makes offer stop the test when the check does not find version 1.2.0.
    ASSERT_EQ(call("check_native_update").text, R"({"version":"1.2.0","notes":"Fixes"})");
  }
  // An installer that, when it runs, notes whether backend.pid is still there
  // and whether process `backend_pid` still lives.
  std::string installer_script(long backend_pid) const {
    // The script writes a .part file and then renames it, so a reader polling for the marker never
    // sees it half written.
    const std::string marker = (testing::test_data_dir() / "installer-ran").string();
    // kill -0 sends no signal; it only tests whether the process exists.
    const std::string script = "#!/bin/sh\n{ [ -e '" + backend_pid_path().string() +
                               "' ] && echo pid-file || echo no-pid-file; kill -0 " + std::to_string(backend_pid) +
                               " 2>/dev/null && echo backend-alive || echo backend-gone; } > '" + marker +
                               ".part'\nmv '" + marker + ".part' '" + marker + "'\n";
    // 2.5 MiB in all, so the download reports progress.
    return script + "# " + std::string(2621440 - script.size() - 3, 'p') + "\n";
  }

  // Signs installers and supplies the public key configured in SetUp.
  MinisignTestKey key_;
  std::unique_ptr<TestHttpServer> native_;
  std::unique_ptr<TestHttpServer> web_;
  std::unique_ptr<FakeApp> app_;
};

// Covers three foreign pages (the boot page, loopback on another port, an external https page) for
// each of the three commands.
TEST_F(UpdateCommandsTest, EveryCommandAnswersOnlyThePageOnTheBackendsOrigin) {
  serve_json(*native_, "/latest.json", native_manifest("1.2.0").dump());
  // A pending update is created first so the test can show that refused calls leave it in place.
  ASSERT_EQ(call("check_native_update").kind, Answer::Kind::Json);
  auto kept = pending();
  ASSERT_TRUE(kept);
  ::setenv(kUpdateManifestVariable, web_->url("/version.json").c_str(), 1);
  for (const std::string& page : {kBootPage, std::string("http://127.0.0.1:9999/"), std::string("https://example.org/")}) {
    for (const char* command : {"check_for_update", "check_native_update", "install_native_update"}) {
      SCOPED_TRACE(page + " " + command);
      Answer answer = call(command, Json::object(), page);
      EXPECT_EQ(answer.kind, Answer::Kind::Error);
      EXPECT_EQ(answer.text, kUnmanaged);
    }
  }
  // The refused calls made no requests: the manifest was never fetched, and latest.json shows only
  // the first check.
  EXPECT_EQ(pending(), kept);
  EXPECT_EQ(web_->requests("/version.json"), 0u);
  EXPECT_EQ(native_->requests("/latest.json"), 1u);
}

TEST_F(UpdateCommandsTest, CheckForUpdateReadsTheVersionManifest) {
  ::setenv(kUpdateManifestVariable, web_->url("/version.json").c_str(), 1);
  const std::string full = R"({"version":"2.0.0","url":"https://example.org/dl","notes":"Fixes","notes_de":"Korrekturen"})";
  const std::string page = std::string(kDefaultDownloadPage);
  struct Case {
    const char* name;
    std::string body;
    int status;
    Json args;
    std::string answer;
  };
  // Non-string url or notes count as absent and fall back; a German language without notes_de
  // gives null notes; a missing or non-string version, a non-object or non-JSON body, or a non-2xx
  // status answers null.
  const Case cases[] = {
      {"valid", full, 200, {{"language", "en"}}, R"({"version":"2.0.0","url":"https://example.org/dl","notes":"Fixes"})"},
      {"German", full, 200, {{"language", "de-AT"}},
       R"({"version":"2.0.0","url":"https://example.org/dl","notes":"Korrekturen"})"},
      {"no language", full, 200, {{"language", nullptr}},
       R"({"version":"2.0.0","url":"https://example.org/dl","notes":"Fixes"})"},
      {"version only", R"({"version":"2.0.0"})", 200, Json::object(),
       R"({"version":"2.0.0","url":")" + page + R"(","notes":null})"},
      {"German without German notes", R"({"version":"2.0.0","notes":"Fixes"})", 200, {{"language", "de-DE"}},
       R"({"version":"2.0.0","url":")" + page + R"(","notes":null})"},
      {"url not text", R"({"version":"2.0.0","url":null,"notes":7})", 200, Json::object(),
       R"({"version":"2.0.0","url":")" + page + R"(","notes":null})"},
      {"empty version", R"({"version":""})", 200, Json::object(), R"({"version":"","url":")" + page + R"(","notes":null})"},
      {"no version", R"({"notes":"Fixes"})", 200, Json::object(), "null"},
      {"version a number", R"({"version":2})", 200, Json::object(), "null"},
      {"not an object", R"(["2.0.0"])", 200, Json::object(), "null"},
      {"not JSON", "version 2.0.0", 200, Json::object(), "null"},
      {"server error", full, 500, Json::object(), "null"},
      {"not found", full, 404, Json::object(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same path is served again on each iteration, replacing the previous case's body and
    // status.
    serve_json(*web_, "/version.json", c.body, c.status);
    Answer answer = call("check_for_update", c.args);
    EXPECT_EQ(answer.kind, Answer::Kind::Json);
    EXPECT_EQ(answer.text, c.answer);
  }

  // No answer from an address: null, and never the default address instead.
  for (const char* address : {"", "http://127.0.0.1:1/version.json", "file:///etc/hostname", "not a url"}) {
    SCOPED_TRACE(address);
    ::setenv(kUpdateManifestVariable, address, 1);
    EXPECT_EQ(call("check_for_update").text, "null");
  }
  // check_for_update never writes PendingUpdate.
  EXPECT_EQ(pending(), nullptr);

  // A language that is not text is refused before the command runs.
  Answer refused = call("check_for_update", {{"language", 5}});
  EXPECT_EQ(refused.kind, Answer::Kind::Error);
  EXPECT_THAT(refused.text, HasSubstr("language"));
}

TEST_F(UpdateCommandsTest, CheckNativeUpdateKeepsWhatItFinds) {
  serve_json(*native_, "/latest.json", native_manifest("1.2.0").dump());
  EXPECT_EQ(call("check_native_update", {{"language", "en"}}).text, R"({"version":"1.2.0","notes":"Fixes"})");
  auto first = pending();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->version(), "1.2.0");
  // The "de" prefix selects notes_de, and each successful check stores a new update object.
  EXPECT_EQ(call("check_native_update", {{"language", "de"}}).text, R"({"version":"1.2.0","notes":"Korrekturen"})");
  EXPECT_NE(pending(), first);  // the newer find replaces the older

  Json without_german = native_manifest("1.3.0");
  without_german.erase("notes_de");
  serve_json(*native_, "/latest.json", without_german.dump());
  // "de-CH" without notes_de gives null notes, while "DE" gets the English notes because the
  // prefix test is case-sensitive.
  EXPECT_EQ(call("check_native_update", {{"language", "de-CH"}}).text, R"({"version":"1.3.0","notes":null})");
  EXPECT_EQ(call("check_native_update", {{"language", "DE"}}).text, R"({"version":"1.3.0","notes":"Fixes"})");

  // Nothing newer: null, and the kept update is dropped.
  serve_json(*native_, "/latest.json", native_manifest("1.0.0").dump());
  // An updater that finds nothing newer than 1.0.0 answers null and clears the slot, so install
  // then reports kNoPendingUpdate.
  EXPECT_EQ(call("check_native_update").text, "null");
  EXPECT_EQ(pending(), nullptr);
  Answer install = call("install_native_update");
  EXPECT_EQ(install.kind, Answer::Kind::Error);
  EXPECT_EQ(install.text, kNoPendingUpdate);
}

TEST_F(UpdateCommandsTest, AFailedCheckLeavesThePendingUpdate) {
  serve_json(*native_, "/latest.json", native_manifest("1.2.0").dump());
  call("check_native_update");
  auto kept = pending();
  ASSERT_TRUE(kept);
  // A 500 status fails the check before the slot is touched, so the earlier update stays pending.
  serve_json(*native_, "/latest.json", "{}", 500);
  Answer failed = call("check_native_update");
  EXPECT_EQ(failed.kind, Answer::Kind::Error);
  EXPECT_EQ(failed.text, "the update endpoint " + native_->url("/latest.json") +
                             " answered with status 500 Internal Server Error");
  EXPECT_EQ(pending(), kept);
}

TEST_F(UpdateCommandsTest, TheUpdaterAddressCanBeReplacedByOneHttpsAddress) {
  serve_json(*native_, "/latest.json", native_manifest("1.2.0").dump());
  call("check_native_update");
  auto kept = pending();
  const std::string insecure =
      std::string("rejected TAVRIN_UPDATER_URL: ") + webframe::kInsecureUpdaterEndpoint;
  struct Case {
    std::string value;
    std::string error;
  };
  // Scheme-less values are reported as invalid; http and file addresses parse but are rejected by
  // set_endpoints.
  const Case cases[] = {
      {"", "invalid TAVRIN_UPDATER_URL: relative URL without a base"},
      {"latest.json", "invalid TAVRIN_UPDATER_URL: relative URL without a base"},
      {"/latest.json", "invalid TAVRIN_UPDATER_URL: relative URL without a base"},
      {"http://127.0.0.1:1/latest.json", insecure},
      {"file:///latest.json", insecure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv(kUpdaterUrlVariable, c.value.c_str(), 1);
    Answer answer = call("check_native_update");
    EXPECT_EQ(answer.kind, Answer::Kind::Error);
    EXPECT_EQ(answer.text, c.error);
    // Neither error changes the pending update.
    EXPECT_EQ(pending(), kept);
  }
  // Rejected values log nothing and make no request.
  EXPECT_EQ(testing::host_log_text().find("Updater endpoint overridden"), std::string::npos);
  EXPECT_EQ(native_->requests("/latest.json"), 1u);

  // A valid address is the only one asked, and each check says so in the log.
  const std::string other = native_->url("/other.json");
  serve_json(*native_, "/other.json", native_manifest("1.0.0").dump());
  ::setenv(kUpdaterUrlVariable, other.c_str(), 1);
  // The override replaces the configured endpoint instead of adding to it: latest.json keeps its
  // single earlier request, and the log gains one line per check.
  EXPECT_EQ(call("check_native_update").text, "null");
  EXPECT_EQ(call("check_native_update").text, "null");
  EXPECT_EQ(native_->requests("/other.json"), 2u);
  EXPECT_EQ(native_->requests("/latest.json"), 1u);
  EXPECT_EQ(testing::host_log_text(),
            "Updater endpoint overridden: " + other + "\nUpdater endpoint overridden: " + other + "\n");
}

TEST_F(UpdateCommandsTest, APoisonedPendingUpdateIsReported) {
  serve_json(*native_, "/latest.json", native_manifest("1.2.0").dump());
  // Throwing while the guard is alive poisons the lock, and both commands then answer
  // kPoisonedPendingUpdate.
  std::thread([&] {
    try {
      auto held = app_->handle().state<PendingUpdate>().lock();
      throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
  }).join();
  EXPECT_EQ(call("check_native_update").text, kPoisonedPendingUpdate);
  EXPECT_EQ(call("install_native_update").text, kPoisonedPendingUpdate);
}

TEST_F(UpdateCommandsTest, InstallingNeedsACheckFirstAndUsesTheUpdateUp) {
  EXPECT_EQ(call("install_native_update").text, kNoPendingUpdate);

  offer("#!/bin/sh\n", key_.sign("#!/bin/sh\n"));
  // Replacing the installer handler with a 404 makes the download fail before any piece arrives,
  // so no progress or finished event is sent.
  native_->get("/installer", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
  Answer failed = call("install_native_update");
  EXPECT_EQ(failed.kind, Answer::Kind::Error);
  EXPECT_EQ(failed.text, "`Download request failed with status: 404 Not Found`");
  EXPECT_TRUE(events("update-download-progress").empty());
  EXPECT_TRUE(events("update-download-finished").empty());
  // The failed install still consumed the pending update, so a second install needs a new check.
  EXPECT_EQ(pending(), nullptr);
  EXPECT_EQ(call("install_native_update").text, kNoPendingUpdate);
}

// A stand-in for the running backend, recorded the way the launcher records
// one.
std::unique_ptr<ChildProcess> record_backend() {
  // sleep 60 keeps a live process for the test, and its pid is written to backend_pid_path() the
  // way the launcher records the backend.
  ChildSpec spec;
  spec.program = "sleep";
  spec.args = {"60"};
  auto child = spawn_child(spec).release_value();
  std::ofstream(backend_pid_path()) << child->pid();
  return child;
}

TEST_F(UpdateCommandsTest, AnInstallerWithABadSignatureIsRefusedAndTheBackendKeepsRunning) {
  auto child = record_backend();
  const long backend_pid = child->pid();
  **app_->handle().state<SidecarChild>().lock() = BackendProcess::running(std::move(child));
  const std::string installer = installer_script(backend_pid);
  ASSERT_EQ(installer.size(), 2621440u);  // 2.5 MiB
  // Signed with a freshly generated key instead of key_, so verification fails only after the full
  // download.
  offer(installer, MinisignTestKey().sign(installer));

  Answer refused = call("install_native_update");
  EXPECT_EQ(refused.kind, Answer::Kind::Error);
  EXPECT_THAT(refused.text, HasSubstr("the update's signature is not valid: the signature was made with another key"));

  // Downloaded completely, with an event per MiB and one at the total.
  auto progress = events("update-download-progress");
  // With 2.5 MiB the events land near 1 MiB, near 2 MiB and at the announced total.
  ASSERT_EQ(progress.size(), 3u);
  uint64_t last = 0;
  for (const auto& payload : progress) {
    SCOPED_TRACE(payload.dump());
    EXPECT_EQ(payload["total"], 2621440);
    uint64_t downloaded = payload["downloaded"];
    // Each step covers at least one MiB, except the final step that reaches the total.
    EXPECT_TRUE(downloaded - last >= 1048576 || downloaded == 2621440);
    last = downloaded;
  }
  EXPECT_EQ(progress.back(), (Json{{"downloaded", 2621440}, {"total", 2621440}}));
  // The finished event comes once and last: the signature is checked after the download callbacks
  // have all run.
  EXPECT_EQ(events("update-download-finished"), std::vector<Json>{nullptr});
  auto emitted = app_->emitted();
  EXPECT_EQ(emitted.back().event, "update-download-finished");

  // Nothing stopped, nothing started.
  auto backend = **app_->handle().state<SidecarChild>().lock();
  ASSERT_TRUE(backend && !backend->is_retired());
  EXPECT_FALSE(backend->child()->try_wait().value());
  EXPECT_TRUE(std::filesystem::exists(backend_pid_path()));
  EXPECT_EQ(testing::host_log_text().find(kStoppingBackendForUpdate), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(testing::test_data_dir() / "installer-ran"));
  EXPECT_EQ(pending(), nullptr);
}

// The host ends, so the scenario runs in a child process (sharing this
// process's data directory): the launcher starts the stand-in backend, the
// page checks and installs, and the installer notes what it finds.
TEST_F(UpdateCommandsTest, AVerifiedUpdateStopsTheBackendStartsTheInstallerAndEndsTheHost) {
  // The threadsafe style re-executes the test binary for the child instead of forking this
  // multi-threaded process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto install = [&] {
    // The stand-in keeps its key in a credential store of the child's own,
    // which ends with it.
    testing::PrivateSecretService keyring("update");
    // The exit codes 3, 4 and 5 mark setup failures, so none of them can pass for the expected
    // exit code 0.
    if (!keyring.unavailable().empty()) std::_Exit(5);
    const auto resources = testing::test_data_dir() / "resources";
    std::filesystem::create_directories(resources / "backend");
    // The launcher finds the backend under resource_dir, so the backend program is linked into
    // place there.
    std::filesystem::create_symlink(STAND_IN_BACKEND_PATH, resources / "backend" / "tavrin-backend");
    LauncherSettings settings;
    settings.resource_dir = resources;
    TEST_launch_sidecar(app_->handle(), LaunchConfig{testing::kTestToken, testing::kTestLaunchId, "1.0.0", std::nullopt},
                        settings);
    auto backend = **app_->handle().state<SidecarChild>().lock();
    if (!backend || backend->is_retired()) std::_Exit(3);
    // Waiting for backend-ready ensures the backend is running before its pid is written into the
    // installer script.
    if (!testing::eventually([&] { return testing::heard(*app_, "backend-ready"); })) std::_Exit(4);

    const std::string installer = installer_script(backend->child()->pid());
    offer(installer, key_.sign(installer));
    Answer answer = call("install_native_update");
    // Reached only if install returns; the child then does not exit, the death test fails and this
    // line shows the answer.
    std::fprintf(stderr, "answered: %s\n", answer.text.c_str());
  };
  // Asked to end, the backend says so on its way out, between the host's
  // two lines.
  EXPECT_EXIT(install(), ::testing::ExitedWithCode(0),
              "\\[tavrin\\] Updater about to install — stopping backend\n"
              "\\[tavrin\\] Killing backend process...\n"
              "(\\[backend:err\\] [^\n]*\n)*"
              "\\[tavrin\\] Backend process killed and reaped\n$");

  const auto marker = testing::test_data_dir() / "installer-ran";
  // The installer may still be running when the child has ended, so the marker is polled.
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(marker); }));
  // "no-pid-file" and "backend-gone" show that the backend was stopped and its pid file removed
  // before the installer ran.
  EXPECT_EQ(testing::read_text(marker), "no-pid-file\nbackend-gone\n");
  EXPECT_THAT(testing::host_log_text(), HasSubstr("Spawning backend: "));
  EXPECT_THAT(testing::host_log_text(), HasSubstr(std::string(kStoppingBackendForUpdate) + "\n"));
  // The host ends when the installer starts, so it never logs a completed install.
  EXPECT_EQ(testing::host_log_text().find("Update installed"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
