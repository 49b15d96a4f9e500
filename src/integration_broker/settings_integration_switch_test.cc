// The settings tab of the real host switches the assistant integration: the
// real host program on an X server (Xvfb), the stand-in backend serving the
// built frontend, and in it a driver script that works the settings tab as
// a user would (testing/settings_driver.js). Switched on, the discovery
// file appears, readable by its owner only; switched off, it is gone.
//
// The setting lives in the Secret Service, so the test brings a session bus
// of its own with an unlocked GNOME Keyring; without those it is skipped.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

#include "testing/driven_frontend.h"
#include "testing/private_secret_service.h"
#include "testing/whole_host.h"
#include "testing/x11_windows.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SettingsIntegrationSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    x_ = X11Windows::connect();
    ASSERT_TRUE(x_) << "cannot open the display";
    secrets_.emplace("settings");
    if (!secrets_->unavailable().empty()) GTEST_SKIP() << secrets_->unavailable();
    pages_.emplace("settings", TAVRIN_FRONTEND_DIST, SETTINGS_DRIVER_SCRIPT);
    sandbox_.emplace("settings", HostSandboxOptions{.host = TAVRIN_HOST_PATH,
                                                    .backend = STAND_IN_BACKEND_PATH,
                                                    .backend_pages = pages_->folder()});
  }
  void TearDown() override {
    sandbox_.reset();
    pages_.reset();
    secrets_.reset();
  }

  std::unique_ptr<X11Windows> x_;
  std::optional<PrivateSecretService> secrets_;
  std::optional<DrivenFrontend> pages_;
  std::optional<HostSandbox> sandbox_;
};

TEST_F(SettingsIntegrationSwitchTest, TheSwitchWritesTheDiscoveryFileAndRemovesIt) {
  const fs::path discovery = sandbox_->data_dir() / "integration.json";
  auto host = sandbox_->start();
  ASSERT_TRUE(host);
  ASSERT_NE(x_->wait_for_window("Tavrin", host->pid(), 30s), 0u) << host->errors();

  ASSERT_TRUE(host->wait_for("GET /__probe/settings/on 200\n", 90s)) << host->errors();
  struct stat info {};
  ASSERT_EQ(::stat(discovery.c_str(), &info), 0) << host->errors();
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream file(discovery);
  auto record = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(record.is_object());
  EXPECT_TRUE(record.contains("broker_port"));
  EXPECT_TRUE(record["token"].is_string());

  std::ofstream(pages_->folder() / "proceed.txt") << "proceed\n";
  ASSERT_TRUE(host->wait_for("GET /__probe/settings/off 200\n", 60s)) << host->errors();
  EXPECT_FALSE(fs::exists(discovery));

  // A slow first boot makes the host rebuild its window, so close the one shown now.
  x_->request_close(x_->wait_for_window("Tavrin", host->pid(), 20s));
  EXPECT_EQ(host->wait_exit(20s), 0) << host->errors();
}

}  // namespace
}  // namespace tavrin::testing
