// The assistant integration in the real host on an X server (Xvfb) with the
// stand-in backend: the page switches it on through the command, an outside
// client finds the broker through the discovery file and asks for a
// document, the page receives the request, and the file goes with the host.
// A second start with the setting stored on writes the file by itself.
//
// The setting lives in the Secret Service, so the test brings a session bus
// of its own with an unlocked GNOME Keyring; without those it is skipped.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

#include "testing/private_secret_service.h"
#include "testing/shell_command.h"
#include "testing/test_hosts.h"
#include "testing/x11_windows.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kTitle = "Tavrin";

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The discovery file's text once it exists.
std::optional<std::string> wait_for_file(const fs::path& path, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto text = read_file(path)) return text;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

// "status body" of a request made with curl, as a connector would.
std::string curl(const std::string& arguments) {
  auto output = shell("curl -s --noproxy '*' -w ' %{http_code}' " + arguments);
  return output.value_or("curl failed");
}

std::string open_document(uint16_t port, const std::string& token, const std::string& id) {
  return curl("-X POST -H 'X-Tavrin-Integration-Token: " + token + "' -H 'Content-Type: application/json' --data '" +
              "{\"document_id\":\"" + id + "\"}' http://127.0.0.1:" + std::to_string(port) + "/v1/open-document");
}

class IntegrationHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    if (!installed("curl")) GTEST_SKIP() << "curl is not installed";
    x_ = X11Windows::connect();
    ASSERT_TRUE(x_) << "cannot open the display";
    secrets_.emplace("integration");
    if (!secrets_->unavailable().empty()) GTEST_SKIP() << secrets_->unavailable();
    sandbox_.emplace("integration", test_host(TestPages::Integration));
  }
  void TearDown() override {
    sandbox_.reset();
    secrets_.reset();
  }

  fs::path discovery_file() const { return sandbox_->data_dir() / "integration.json"; }

  std::unique_ptr<X11Windows> x_;
  std::optional<PrivateSecretService> secrets_;
  std::optional<HostSandbox> sandbox_;
};

TEST_F(IntegrationHostTest, AnAssistantReachesTheWindowThroughTheBroker) {
  auto host = sandbox_->start();
  ASSERT_TRUE(host);
  unsigned long window = x_->wait_for_window(kTitle, host->pid(), 20s);
  ASSERT_NE(window, 0u) << host->errors();

  // The page switched the integration on through the command.
  ASSERT_TRUE(host->wait_for("GET /__probe/integration/true/true 200\n", 60s)) << host->errors();
  auto text = read_file(discovery_file());
  ASSERT_TRUE(text) << host->errors();
  struct stat info {};
  ASSERT_EQ(::stat(discovery_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto record = nlohmann::ordered_json::parse(*text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "app_version", "backend_port", "broker_port", "token"}));
  EXPECT_EQ(record["version"], 1);
  EXPECT_EQ(record["app_version"], "1.0.8");
  EXPECT_NE(host->errors().find("Backend ready on port " + std::to_string(record["backend_port"].get<int>())),
            std::string::npos);
  const uint16_t broker = record["broker_port"].get<uint16_t>();
  const std::string token = record["token"];
  EXPECT_EQ(text->back(), '}');

  EXPECT_EQ(curl("-H 'X-Tavrin-Integration-Token: " + token + "' http://127.0.0.1:" + std::to_string(broker) +
                 "/v1/info"),
            R"({"app_version":"1.0.8","protocol":1} 200)");
  EXPECT_EQ(curl("http://127.0.0.1:" + std::to_string(broker) + "/v1/info"), R"({"error":"invalid token"} 401)");

  EXPECT_EQ(open_document(broker, token, "doc-e2e"), " 204");
  EXPECT_TRUE(host->wait_for("GET /__probe/event/doc-e2e 200\n", 20s)) << host->errors();
  // A slow first boot makes the host rebuild its window, so the window shown
  // now need not be the first one.
  window = x_->find_window(kTitle, host->pid());
  ASSERT_NE(window, 0u) << "the window is shown";

  // Closing the window ends the host and takes the file away.
  x_->request_close(window);
  EXPECT_EQ(host->wait_exit(20s), 0) << host->errors();
  EXPECT_FALSE(fs::exists(discovery_file()));
  EXPECT_EQ(host->errors().find("Integration broker launch failed"), std::string::npos) << host->errors();

  // The next start finds the setting on: the broker listens from the start
  // with a new token, and the file appears once the backend's port is known.
  auto again = sandbox_->start();
  ASSERT_TRUE(again);
  ASSERT_NE(x_->wait_for_window(kTitle, again->pid(), 20s), 0u) << again->errors();
  auto second_text = wait_for_file(discovery_file(), 60s);
  ASSERT_TRUE(second_text) << again->errors();
  auto second = nlohmann::json::parse(*second_text);
  EXPECT_NE(second["token"], token);
  ASSERT_TRUE(again->wait_for("GET /__probe/integration/true/true 200\n", 60s)) << again->errors();
  EXPECT_EQ(*read_file(discovery_file()), *second_text) << "the page found it on and did not switch again";
  EXPECT_EQ(open_document(second["broker_port"].get<uint16_t>(), second["token"], "doc-again"), " 204");
  EXPECT_TRUE(again->wait_for("GET /__probe/event/doc-again 200\n", 20s)) << again->errors();
  EXPECT_EQ(open_document(second["broker_port"].get<uint16_t>(), token, "doc-old-token"),
            R"({"error":"invalid token"} 401)");

  x_->request_close(x_->wait_for_window(kTitle, again->pid(), 20s));
  EXPECT_EQ(again->wait_exit(20s), 0) << again->errors();
  EXPECT_FALSE(fs::exists(discovery_file()));
  EXPECT_EQ(again->errors().find("Integration broker launch failed"), std::string::npos) << again->errors();
}

}  // namespace
}  // namespace tavrin::testing
