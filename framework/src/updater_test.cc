/*
 * Tests the updater against a local HTTPS server: settings refused when the application builds,
 * replacing endpoints, which versions count as newer, unusable manifests, falling back to the next
 * endpoint, and the download-and-install path with good and bad signatures. The fixture gives each
 * test its own folder and points TMPDIR at a tmp subfolder, so the updater's private folders land
 * where the test can check they are gone. Manifests and a shell-script installer are served over
 * HTTPS and signed with a test key. The last test ends its process, so it runs as a death test,
 * and the child finds the parent's folder through an environment variable.
 */
#include "webframe/updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "webframe/testing/fake_app.h"
#include "webframe/testing/minisign_test_key.h"
#include "webframe/testing/test_http_server.h"

namespace webframe {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::FakeApp;
using testing::MinisignTestKey;
using testing::TestHttpServer;
using testing::to_base64;

// Names the folder shared with a death test's child, which runs this test
// again in a new process.
constexpr const char* kSharedDirVariable = "WEBFRAME_UPDATER_TEST_DIR";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A death test's child inherits the variable, so it reuses the parent's folder instead of
    // making one named after its own pid.
    if (const char* shared = std::getenv(kSharedDirVariable)) {
      dir_ = shared;
    } else {
      const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
      dir_ = std::filesystem::temp_directory_path() /
             (std::string("updater_test_") + test->name() + "_" + std::to_string(::getpid()));
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directories(dir_ / "tmp");
      ::setenv(kSharedDirVariable, dir_.c_str(), 1);
    }
    // The updater's private folders are made here, where the test sees them.
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    // Each test gets a new server, so handlers and request counts never carry over.
    server_ = TestHttpServer::start_https();
  }
  void TearDown() override {
    // The server stops before the folder is removed.
    server_.reset();
    ::unsetenv("TMPDIR");
    ::unsetenv(kSharedDirVariable);
    std::filesystem::remove_all(dir_);
  }

  Json settings(std::vector<std::string> endpoints) const {
    // The windows member is included to show that settings with it still build on this platform.
    return {{"endpoints", endpoints}, {"pubkey", key_.public_key_base64()}, {"windows", {{"installMode", "passive"}}}};
  }
  Json settings() const { return settings({server_->url("/latest.json")}); }

  static AppContext context(std::optional<Json> updater_settings) {
    AppContext context = FakeApp::default_context();  // version 1.0.0
    // Without settings no updater entry is added, which gives the no-settings case of the
    // bad-settings test.
    if (updater_settings) context.config.plugin_settings.emplace(kUpdaterPluginName, *updater_settings);
    return context;
  }
  ErrorOr<std::unique_ptr<FakeApp>> try_app(std::optional<Json> updater_settings) const {
    Builder builder;
    // The server's certificate is passed through the plugin option so the HTTPS-only client
    // accepts it.
    add_updater_plugin(builder, {.TEST_trusted_roots_pem = server_->certificate_pem()});
    return FakeApp::try_build(std::move(builder), context(std::move(updater_settings)));
  }
  std::unique_ptr<FakeApp> app() const { return try_app(settings()).release_value(); }

  void serve_json(const std::string& path, const Json& body, int status = 200) {
    // Registering a path again replaces its handler, which lets a test change the answer between
    // checks.
    server_->get(path, [body, status](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(body.dump(), "application/json");
    });
  }
  Json manifest(const std::string& version, const std::string& signature) const {
    // notes_de can only be read through raw_json, and the platforms object holds only this build's
    // target.
    return {{"version", version},
            {"notes", "Fixes"},
            {"notes_de", "Korrekturen"},
            {"pub_date", "2026-01-31T12:00:00Z"},
            {"platforms",
             {{std::string(update_target()), {{"url", server_->url("/installer")}, {"signature", signature}}}}}};
  }

  // Each call builds a new Updater from the application.
  ErrorOr<std::shared_ptr<Update>> check(const FakeApp& app) const {
    auto builder = TRY(updater_builder(app.handle()));
    auto updater = TRY(std::move(builder).build());
    return updater.check();
  }

  // An installer that records the mode of the folder it was started from.
  std::string installer_script() const {
    std::string marker = (dir_ / "installer-ran").string();
    // The script writes the octal mode of its own directory to a .part file and then renames it,
    // so the test never reads a half-written marker.
    std::string script = "#!/bin/sh\nstat -c %a \"$(dirname \"$0\")\" > '" + marker + ".part' && mv '" + marker +
                         ".part' '" + marker + "'\n";
    // Large enough for several pieces.
    return script + "# " + std::string(300000, 'p') + "\n";
  }
  // An update offering `installer`, signed with `signature`.
  std::shared_ptr<Update> offer(const std::string& installer, const std::string& signature, const FakeApp& app) {
    // The manifest carries the signature as base64, so the raw signature text is encoded here.
    serve_json("/latest.json", manifest("1.2.0", to_base64(signature)));
    server_->get("/installer", [installer](const httplib::Request&, httplib::Response& response) {
      TestHttpServer::serve_in_pieces(response, installer, 65536, true);
    });
    auto update = check(app);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void. Callers check the null result.
    EXPECT_TRUE(update.ok() && update.value()) << (update.is_error() ? update.error().message() : "no update");
    return update.ok() ? update.value() : nullptr;
  }
  // Any entry left in the TMPDIR folder means a private directory outlived its update attempt.
  bool private_folders_left() const { return !std::filesystem::is_empty(dir_ / "tmp"); }

  std::filesystem::path dir_;
  MinisignTestKey key_;
  std::unique_ptr<TestHttpServer> server_;
};

TEST_F(UpdaterTest, TheApplicationDoesNotBuildWithBadSettings) {
  struct Case {
    const char* name;
    std::optional<Json> settings;
    std::string error;
  };
  Json http_endpoint = settings({"http://127.0.0.1/latest.json"});
  Json relative_endpoint = settings({"latest.json"});
  Json bad_key = settings();
  bad_key["pubkey"] = "not a key";
  Json no_endpoints = settings();
  no_endpoints.erase("endpoints");
  const Case cases[] = {
      {"no settings", std::nullopt, "updater: the application configuration has no updater settings"},
      {"no endpoint list", no_endpoints, "updater: `endpoints` must be a list of URLs"},
      {"http endpoint", http_endpoint, std::string("updater: ") + kInsecureUpdaterEndpoint},
      {"relative endpoint", relative_endpoint, "updater: invalid URL: latest.json"},
      {"bad key", bad_key, "updater: invalid minisign public key: not base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The plugin's init refuses these settings, so the build itself fails with the message
    // prefixed by "updater:".
    auto app = try_app(c.settings);
    ASSERT_TRUE(app.is_error());
    EXPECT_EQ(app.error().message(), c.error);
  }
}

TEST_F(UpdaterTest, ABuilderNeedsThePlugin) {
  // Built without add_updater_plugin, so no plugin state exists even though the settings are
  // present.
  FakeApp app(Builder{}, context(settings()));
  EXPECT_EQ(updater_builder(app.handle()).error().message(), "the updater plugin is not registered");
}

TEST_F(UpdaterTest, EndpointsAreReplacedOnlyByHttpsAddresses) {
  auto app = this->app();
  serve_json("/latest.json", {{"version", "1.0.0"}});
  serve_json("/other.json", {{"version", "1.0.0"}});

  auto builder = updater_builder(app->handle()).release_value();
  // Neither refused list changes the builder, so it can still be built and checked.
  EXPECT_EQ(builder.set_endpoints({"http://127.0.0.1/other.json"}).error().message(), kInsecureUpdaterEndpoint);
  EXPECT_TRUE(builder.set_endpoints({"not a url"}).is_error());
  // Refused lists leave the configured endpoint in place.
  EXPECT_TRUE(std::move(builder).build().value().check().ok());
  EXPECT_EQ(server_->requests("/latest.json"), 1u);

  auto replaced = updater_builder(app->handle()).release_value();
  ASSERT_TRUE(replaced.set_endpoints({server_->url("/other.json")}).ok());
  EXPECT_TRUE(std::move(replaced).build().value().check().ok());
  EXPECT_EQ(server_->requests("/other.json"), 1u);
  // Only the replacing list was asked; /latest.json keeps the single request from before.
  EXPECT_EQ(server_->requests("/latest.json"), 1u);

  auto emptied = updater_builder(app->handle()).release_value();
  // An empty list passes set_endpoints, and only build refuses it.
  ASSERT_TRUE(emptied.set_endpoints({}).ok());
  EXPECT_EQ(std::move(emptied).build().error().message(), "Updater does not have any endpoints set.");
}

TEST_F(UpdaterTest, OffersOnlyANewerVersion) {
  auto app = this->app();
  struct Case {
    std::string version;
    bool offered;
  };
  // Build metadata does not count in version ordering, so 1.0.0+build.7 equals 1.0.0. A
  // pre-release ranks below its release, so 1.0.0-rc.1 is older than 1.0.0.
  const Case cases[] = {{"1.0.1", true},  {"2.0.0-rc.1", true},  {"1.0.0", false},
                        {"1.0.0+build.7", false}, {"1.0.0-rc.1", false}, {"0.9.9", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // A check never verifies the signature, so any base64 text serves.
    serve_json("/latest.json", manifest(c.version, "c2lnbmF0dXJl"));
    auto update = check(*app);
    ASSERT_TRUE(update.ok()) << update.error().message();
    EXPECT_EQ(update.value() != nullptr, c.offered);
  }

  serve_json("/latest.json", manifest("1.2.0", "c2lnbmF0dXJl"));
  auto update = check(*app).release_value();
  ASSERT_TRUE(update);
  EXPECT_EQ(update->version(), "1.2.0");
  EXPECT_EQ(update->current_version().to_string(), "1.0.0");
  EXPECT_EQ(update->notes(), "Fixes");
  EXPECT_EQ(update->pub_date(), "2026-01-31T12:00:00Z");
  EXPECT_EQ(update->raw_json()["notes_de"], "Korrekturen");
  EXPECT_EQ(update->download_url(), server_->url("/installer"));

  // No content: nothing offered. Nothing is needed for this platform then.
  server_->get("/latest.json", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  EXPECT_EQ(check(*app).value(), nullptr);
  // This manifest has no platforms object and still gives no update, because the version is
  // compared first.
  serve_json("/latest.json", {{"version", "1.0.0"}});
  EXPECT_EQ(check(*app).value(), nullptr);
}

TEST_F(UpdaterTest, AManifestThatCannotBeUsedIsAnError) {
  auto app = this->app();
  Json no_platform = manifest("1.2.0", "c2ln");
  no_platform["platforms"].erase(std::string(update_target()));
  Json no_signature = manifest("1.2.0", "c2ln");
  no_signature["platforms"][std::string(update_target())].erase("signature");
  struct Case {
    const char* name;
    Json body;
    int status;
    std::string error;
  };
  // Missing platform and missing signature share one message, because read_update_manifest does
  // not tell them apart.
  const Case cases[] = {
      {"server error", Json::object(), 500,
       "the update endpoint " + server_->url("/latest.json") + " answered with status 500 Internal Server Error"},
      {"not an object", Json::array({1}), 200,
       "the update endpoint " + server_->url("/latest.json") + " did not answer with an update manifest"},
      {"no version", {{"notes", "x"}}, 200, "the update manifest has no `version`"},
      {"bad version", {{"version", "one"}}, 200,
       "the update manifest's version is not valid: invalid semantic version: one"},
      {"no platform", no_platform, 200,
       "the update manifest offers nothing for the platform `" + std::string(update_target()) + "`"},
      {"no signature", no_signature, 200,
       "the update manifest offers nothing for the platform `" + std::string(update_target()) + "`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve_json("/latest.json", c.body, c.status);
    auto update = check(*app);
    ASSERT_TRUE(update.is_error());
    EXPECT_EQ(update.error().message(), c.error);
  }
}

TEST_F(UpdaterTest, TheNextEndpointIsAskedWhenOneFails) {
  // Port 1 gives no answer, so fallback is tested after a connection failure as well as after an
  // error status.
  auto app = try_app(settings({server_->url("/down.json"), "https://127.0.0.1:1/unreachable.json",
                               server_->url("/latest.json")}))
                 .release_value();
  serve_json("/down.json", Json::object(), 503);
  serve_json("/latest.json", manifest("1.2.0", "c2ln"));
  auto update = check(*app);
  ASSERT_TRUE(update.ok()) << update.error().message();
  EXPECT_TRUE(update.value());
  EXPECT_EQ(server_->requests("/down.json"), 1u);

  // When none answers, the last one's reason is given.
  serve_json("/latest.json", Json::object(), 500);
  // All three endpoints now fail, and the last one's 500 is reported, not the connection error of
  // the second.
  EXPECT_THAT(check(*app).error().message(), HasSubstr("500 Internal Server Error"));
}

TEST_F(UpdaterTest, AFailedDownloadCallsNoCallbackAndLeavesNothing) {
  auto app = this->app();
  const std::string installer = installer_script();
  auto update = offer(installer, key_.sign(installer), *app);
  ASSERT_TRUE(update);
  // The manifest is unchanged, but the installer address now answers 404.
  server_->get("/installer", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
  bool called = false;
  Error error = update->download_and_install([&](size_t, std::optional<uint64_t>) { called = true; },
                                             [&] { called = true; });
  EXPECT_EQ(error.message(), "`Download request failed with status: 404 Not Found`");
  EXPECT_FALSE(called);
  // The failed download leaves nothing in TMPDIR.
  EXPECT_FALSE(private_folders_left());
}

TEST_F(UpdaterTest, AnInstallerWithoutAValidSignatureIsNeverStarted) {
  auto app = this->app();
  const std::string installer = installer_script();
  const MinisignTestKey other_key;
  struct Case {
    const char* name;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"signed by another key", other_key.sign(installer),
       "the update's signature is not valid: the signature was made with another key (key id " +
           minisign_key_id_text(other_key.key_id()) + ", expected " + minisign_key_id_text(key_.key_id()) + ")"},
      {"signed for other bytes", key_.sign(installer + "x"),
       "the update's signature is not valid: the signature does not match the signed data"},
      {"not a signature", "just text", "the update's signature could not be read: invalid minisign signature: "
                                       "expected four lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new offer for each case, so the signature served is the one this case needs.
    auto update = offer(installer, c.signature, *app);
    ASSERT_TRUE(update);
    bool before_exit_ran = false;
    auto builder = updater_builder(app->handle()).release_value();
    builder.on_before_exit([&] { before_exit_ran = true; });
    // A second check through a builder whose before-exit action records the call; it replaces the
    // update that offer returned.
    update = std::move(builder).build().value().check().release_value();

    uint64_t received = 0;
    std::optional<uint64_t> announced;
    int finished = 0;
    Error error = update->download_and_install(
        [&](size_t length, std::optional<uint64_t> total) {
          // Progress must never come after the finished callback.
          EXPECT_EQ(finished, 0);
          received += length;
          announced = total;
        },
        [&] { ++finished; });
    EXPECT_EQ(error.message(), c.error);
    // Downloaded completely, refused before anything ran.
    EXPECT_EQ(received, installer.size());
    EXPECT_EQ(announced, installer.size());
    // finished runs once, after the whole download, even though the install is then refused.
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(before_exit_ran);
    // The installer is gone with its folder.
    EXPECT_FALSE(private_folders_left());
  }
}

// The process ends, so the scenario runs in a child process; its standard
// error shows the order of the callbacks and the before-exit action, and the
// installer leaves a file.
TEST_F(UpdaterTest, AVerifiedInstallerStartsAfterTheBeforeExitActionAndTheProcessEnds) {
  // The threadsafe style runs this test again from the start in the child instead of forking in
  // the middle of it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto app = this->app();
  const std::string installer = installer_script();
  // The child runs these lines again itself, with its own server and the same handlers.
  offer(installer, key_.sign(installer), *app);
  auto install = [&] {
    auto builder = updater_builder(app->handle()).release_value();
    builder.on_before_exit([] { std::fprintf(stderr, "before exit\n"); });
    auto update = std::move(builder).build().value().check().release_value();
    uint64_t received = 0;
    Error error = update->download_and_install(
        [&](size_t length, std::optional<uint64_t> total) {
          received += length;
          // Printed only when the last byte arrives, so the expected output has a single received
          // line.
          if (total && received == *total) std::fprintf(stderr, "received %llu\n", (unsigned long long)received);
        },
        [] { std::fprintf(stderr, "finished\n"); });
    std::fprintf(stderr, "returned: %s\n", error.message().c_str());
  };
  // The $ anchor means nothing may follow "before exit", so a returned line from a call that came
  // back would fail the match.
  EXPECT_EXIT(install(), ::testing::ExitedWithCode(0),
              "received " + std::to_string(installer.size()) + "\nfinished\nbefore exit\n$");

  // The installer runs detached; give it a moment.
  const auto marker = dir_ / "installer-ran";
  // Waits at most 100 × 50 ms = 5 s for the detached installer's marker.
  for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::exists(marker));
  // 700 is the mode mkdtemp gives the private directory the installer was started from.
  EXPECT_EQ(read_file(marker), "700\n");
}

}  // namespace
}  // namespace webframe
