/*
 * Drives the integration commands through BrokerApp's fake host, with an in-memory credential
 * store injected for the setting and a "main" window on the backend's page. Each call waits for
 * its answer and renders it as text, with errors prefixed "error: ". A separate test calls
 * install_claude_extension directly, using a temporary resource directory and a recording opener.
 */
#include "integration_broker/integration_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "integration_broker/discovery_file.h"
#include "integration_broker/integration_setting.h"
#include "integration_broker/integration_switch.h"
#include "integration_broker/testing/broker_app.h"
#include "integration_broker/testing/poison.h"
#include "integration_broker/testing/stub_backend.h"
#include "storage/credential_store.h"

namespace tavrin {
namespace {

using testing::BrokerApp;
using webframe::Answer;
using webframe::Json;
namespace fs = std::filesystem;

constexpr const char* kBootPage = "app://localhost/index.html";
constexpr const char* kBackendPage = "http://127.0.0.1:4123/";

// A missing answer becomes "(no answer)" and an error gets the "error: " prefix, so a failure
// never compares equal to a JSON result.
std::string answer_text(const std::optional<Answer>& answer) {
  if (!answer) return "(no answer)";
  return (answer->kind == Answer::Kind::Error ? "error: " : "") + answer->text;
}

class CommandsTest : public ::testing::Test {
 protected:
  // The store is injected before any command reads the setting. The destructor clears it and
  // removes any discovery file a switch-on wrote, so one test does not leak into the next.
  CommandsTest() {
    TEST_set_integration_setting_store(store);
    app.fake.add_window("main", kBackendPage);
  }
  ~CommandsTest() override {
    TEST_set_integration_setting_store(nullptr);
    remove_discovery_file();
  }
  // page, when given, sets the calling page's address, which lets a test call from the boot page
  // or any other origin.
  std::string call(const std::string& command, Json body = Json::object(),
                   std::optional<std::string> page = std::nullopt) {
    auto made = app.fake.call(command, std::move(body), "main", std::move(page));
    return answer_text(made->wait());
  }

  std::shared_ptr<InMemoryCredentialStore> store = std::make_shared<InMemoryCredentialStore>();
  BrokerApp app;
};

// No guard checks the origin, so even an unrelated https page gets the status. With nothing
// stored, both flags are false.
TEST_F(CommandsTest, StatusAnswersEveryPage) {
  for (const char* page : {kBootPage, kBackendPage, "https://example.com/"})
    EXPECT_EQ(call("get_integration_status", Json::object(), page), R"({"enabled":false,"running":false})") << page;
}

// With a stub backend's port stored, switching on reports running and writes the discovery file,
// and switching off reports both flags false again.
TEST_F(CommandsTest, SwitchingThroughTheCommand) {
  testing::StubBackend backend;
  app.store_endpoint(backend.port());
  EXPECT_EQ(call("set_integration_enabled", {{"enabled", true}}, kBootPage), R"({"enabled":true,"running":true})");
  EXPECT_EQ(call("get_integration_status"), R"({"enabled":true,"running":true})");
  EXPECT_TRUE(fs::exists(discovery_file_path()));
  EXPECT_EQ(call("set_integration_enabled", {{"enabled", false}}), R"({"enabled":false,"running":false})");
  EXPECT_EQ(call("get_integration_status"), R"({"enabled":false,"running":false})");
}

// Without a stored endpoint the switch fails, and its error text becomes the command's answer.
TEST_F(CommandsTest, SwitchErrorsAreTheRejection) {
  EXPECT_EQ(call("set_integration_enabled", {{"enabled", true}}), "error: The backend endpoint is not available yet.");
  EXPECT_EQ(call("get_integration_status"), R"({"enabled":false,"running":false})")
      << "the listener runs, but holds no token";
}

TEST_F(CommandsTest, SwitchArgumentsAreChecked) {
  EXPECT_EQ(call("set_integration_enabled", Json::object()),
            "error: command set_integration_enabled: missing required argument `enabled`");
  // A string "true" is not a boolean, so it is rejected; only the error's prefix is compared. The
  // final check confirms neither rejected call stored a setting.
  EXPECT_EQ(call("set_integration_enabled", {{"enabled", "true"}}).rfind("error: command set_integration_enabled", 0), 0u);
  EXPECT_FALSE(testing::stored_setting(*store));
}

// A store that panics, as a broken platform layer would.
class PanickingStore : public InMemoryCredentialStore {
 public:
  webframe::Status write_secret(const std::string&, const std::string&, const std::string&) override {
    webframe::panic("credential store exploded");
  }
};

// The panic inside the blocking task surfaces as the runtime's own error text, not the store's
// message.
TEST_F(CommandsTest, APanickingSwitchAnswersTheRuntimesText) {
  TEST_set_integration_setting_store(std::make_shared<PanickingStore>());
  EXPECT_EQ(call("set_integration_enabled", {{"enabled", false}}), "error: blocking task panicked");
}

// The embedded quotes come back escaped, showing that the id is sent as a JSON string.
TEST_F(CommandsTest, IntentIsTakenOnce) {
  EXPECT_EQ(call("get_integration_intent", Json::object(), kBootPage), "null");
  **app.handle().state<PendingIntegrationIntent>().lock() = "doc-\"7\"";
  EXPECT_EQ(call("get_integration_intent"), R"("doc-\"7\"")");
  EXPECT_EQ(call("get_integration_intent"), "null");
  **app.handle().state<PendingIntegrationIntent>().lock() = "doc-8";
  EXPECT_EQ(call("get_integration_intent"), R"("doc-8")");
}

// With both locks poisoned, status still reports enabled from the host flag but running false, and
// the intent reads as null rather than an error.
TEST_F(CommandsTest, PoisonedLocksAnswerQuietly) {
  app.host().enabled.set(true);
  testing::poison(app.host().fields);
  testing::poison(app.handle().state<PendingIntegrationIntent>());
  EXPECT_EQ(call("get_integration_status"), R"({"enabled":true,"running":false})");
  EXPECT_EQ(call("get_integration_intent"), "null");
}

TEST_F(CommandsTest, InstallWithoutTheBundle) {
  EXPECT_EQ(call("install_claude_extension", Json::object(), kBootPage),
            "error: The Claude Desktop extension bundle is not included in this build.");
}

// Covers three outcomes: a missing bundle, a successful open with the exact path passed, and the
// opener's error returned unchanged. The directory name includes the process id to keep concurrent
// runs apart.
TEST(InstallClaudeExtensionTest, HandsTheBundleToTheOpener) {
  fs::path resources = fs::temp_directory_path() / ("tavrin-resources-" + std::to_string(::getpid()));
  fs::create_directories(resources / "mcpb");
  std::vector<fs::path> opened;
  auto opener = [&](const fs::path& path) -> webframe::Status {
    opened.push_back(path);
    return {};
  };
  auto missing = install_claude_extension(resources, opener);
  ASSERT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error().message(), "The Claude Desktop extension bundle is not included in this build.");

  { std::ofstream bundle(resources / "mcpb" / "Tavrin.mcpb"); }
  EXPECT_TRUE(install_claude_extension(resources, opener).ok());
  EXPECT_EQ(opened, std::vector<fs::path>{resources / "mcpb" / "Tavrin.mcpb"});

  auto refused = install_claude_extension(resources, [](const fs::path&) -> webframe::Status {
    return webframe::Error("No application is registered as handling this file");
  });
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(refused.error().message(), "No application is registered as handling this file");
  fs::remove_all(resources);
}

}  // namespace
}  // namespace tavrin
