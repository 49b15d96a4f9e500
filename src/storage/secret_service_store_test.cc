#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "storage/credential_store.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "TAVRIN_TEST_PRIVATE_KEYRING";
// The entry the integration setting lives in.
const std::string kService = "tavrin-native";
const std::string kAccount = "integration-settings-v1";

bool on_path(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Writes and reads back through a real Secret Service: the test runs itself
// again inside a private D-Bus session with its own unlocked GNOME Keyring,
// so it neither needs nor touches the user's keyring.
TEST(SecretServiceStoreTest, RoundTripThroughGnomeKeyring) {
  if (::getenv(kChildVariable)) {
    auto store = make_secret_service_store();
    auto missing = store->read_secret(kService, kAccount);
    if (missing.is_error()) GTEST_SKIP() << "no usable Secret Service: " << missing.error().message();
    EXPECT_FALSE(missing.value());
    ASSERT_TRUE(store->write_secret(kService, kAccount, R"({"enabled":true})").ok());
    auto first = store->read_secret(kService, kAccount);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_EQ(first.value(), R"({"enabled":true})");
    ASSERT_TRUE(store->write_secret(kService, kAccount, R"({"enabled":false})").ok());
    ASSERT_TRUE(store->write_secret(kService, "another-account", "x").ok());
    auto read = store->read_secret(kService, kAccount);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read.value(), R"({"enabled":false})");
    return;
  }
  if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon"))
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";

  fs::path home = fs::temp_directory_path() / ("tavrin-keyring-" + std::to_string(::getpid()));
  fs::create_directories(home);
  fs::path self = fs::read_symlink("/proc/self/exe");
  // The keyring daemon creates and unlocks a "login" collection with the
  // password it reads; an empty password would make it prompt instead. It
  // returns before it owns its bus name: a first call before that would have
  // the bus start a second daemon, without the password, whose prompt nobody
  // answers. So the test waits for the name (asking does not start anyone).
  std::string command = "cd '" + home.string() + "' && HOME='" + home.string() + "' XDG_DATA_HOME='" + home.string() +
                        "/data' " + kChildVariable +
                        "=1 dbus-run-session -- sh -c 'echo -n unlock | gnome-keyring-daemon --unlock "
                        "--components=secrets >/dev/null 2>&1; for i in $(seq 100); do "
                        "dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q true && break; "
                        "sleep 0.1; done; exec \"$0\" "
                        "--gtest_filter=SecretServiceStoreTest.RoundTripThroughGnomeKeyring' '" +
                        self.string() + "' 2>&1";
  std::string output;
  FILE* child = ::popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::array<char, 4096> buffer;
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), child)) output.append(buffer.data(), n);
  int status = ::pclose(child);
  fs::remove_all(home);
  if (output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << output;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace tavrin
