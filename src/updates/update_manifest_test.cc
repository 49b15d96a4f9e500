/*
 * Tests the update-manifest helpers: picking German release notes by language, writing the update
 * answer as JSON, reading the manifest address from the environment, and giving up on a slow
 * server. The first two tests are table or literal checks on pure functions. The environment tests
 * set `kUpdateManifestVariable` themselves and unset it at the end, so later tests see the default
 * again.
 */
#include "updates/update_manifest.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "webframe/testing/test_http_server.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using webframe::Json;
using webframe::testing::TestHttpServer;

TEST(UpdateManifestTest, GermanNotesOnlyForALanguageBeginningWithDe) {
  const Json manifest = {{"version", "2.0.0"}, {"notes", "Fixes"}, {"notes_de", "Korrekturen"}};
  const Json without_german = {{"version", "2.0.0"}, {"notes", "Fixes"}};
  const Json german_not_text = {{"notes_de", 5}};
  struct Case {
    std::optional<std::string> language;
    const Json& manifest;
    std::optional<std::string> notes;
  };
  // A language selects `notes_de` only when it starts with lower-case "de", so "deutsch" counts
  // but "DE" and "d" do not. Once German is chosen, a missing or non-text `notes_de`, or a
  // manifest that is an array, gives no notes instead of falling back to "Fixes".
  const Case cases[] = {
      {"de", manifest, "Korrekturen"},
      {"de-AT", manifest, "Korrekturen"},
      {"deutsch", manifest, "Korrekturen"},
      {"de-DE", without_german, std::nullopt},  // the default notes are not used for German
      {"de", german_not_text, std::nullopt},
      {"de", Json::array(), std::nullopt},
      {"DE", manifest, "Fixes"},
      {"d", manifest, "Fixes"},
      {"", manifest, "Fixes"},
      {"en", without_german, "Fixes"},
      {std::nullopt, manifest, "Fixes"},
  };
  for (const auto& c : cases) {
    // Each failure is labelled with the language, or "(none)", and the manifest's JSON, so the
    // failing row can be told apart.
    SCOPED_TRACE(c.language.value_or("(none)") + " " + c.manifest.dump());
    EXPECT_EQ(localized_notes(c.manifest, "Fixes", c.language), c.notes);
  }
}

TEST(UpdateManifestTest, AnswersKeepTheirKeyOrder) {
  EXPECT_EQ(update_info_answer(NativeUpdateInfo{"2.0.0", "https://x/#download", "Fixes"}).text,
            R"({"version":"2.0.0","url":"https://x/#download","notes":"Fixes"})");
  // An empty version is still written, a missing url is left out entirely, and missing notes are
  // written as null.
  EXPECT_EQ(update_info_answer(NativeUpdateInfo{"", std::nullopt, std::nullopt}).text,
            R"({"version":"","notes":null})");
  EXPECT_EQ(update_info_answer(std::nullopt).text, "null");
}

TEST(UpdateManifestTest, TheAddressComesFromTheEnvironmentUnchanged) {
  ::unsetenv(kUpdateManifestVariable);
  EXPECT_EQ(update_manifest_address(), kDefaultUpdateManifestUrl);
  // An empty value is an address too: no fall-back to the default.
  ::setenv(kUpdateManifestVariable, "", 1);
  EXPECT_EQ(update_manifest_address(), "");
  ::setenv(kUpdateManifestVariable, " http://127.0.0.1:1/v.json ", 1);
  EXPECT_EQ(update_manifest_address(), " http://127.0.0.1:1/v.json ");
  // Not text: as if unset.
  ::setenv(kUpdateManifestVariable, "http://127.0.0.1/\xff", 1);
  EXPECT_EQ(update_manifest_address(), kDefaultUpdateManifestUrl);
  ::unsetenv(kUpdateManifestVariable);
}

TEST(UpdateManifestTest, ASlowServerIsNoAnswer) {
  auto server = TestHttpServer::start_http();
  server->get("/version.json", [&](const httplib::Request&, httplib::Response& response) {
    // The handler blocks for up to 10 s until the server stops, far longer than the 200 ms the
    // fetch allows, so the fetch must time out.
    server->wait_for_stop(10s);
    response.set_content(R"({"version":"2.0.0"})", "application/json");
  });
  ::setenv(kUpdateManifestVariable, server->url("/version.json").c_str(), 1);
  EXPECT_FALSE(fetch_update_manifest(std::nullopt, 200ms));
  ::unsetenv(kUpdateManifestVariable);
}

}  // namespace
}  // namespace tavrin
