// The native opener against GIO on a system without any applications: an
// address that no program takes is a failure, not a silent success, so the
// commands that open addresses can tell the page.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "webframe/opener.h"

namespace webframe {
namespace {

TEST(GioOpenerTest, AnAddressNoProgramTakesIsAFailure) {
  // GIO reads the application directories once per process, on first use;
  // each test of this binary runs in its own process.
  const std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("webframe-no-apps-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  for (const char* variable : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
    ::setenv(variable, empty.c_str(), 1);
  }
  // The desktop portal would hand the address to a chooser of its own.
  ::unsetenv("GTK_USE_PORTAL");

  auto opener = opener_plugin();
  EXPECT_TRUE(opener->backend().open_url("mailto:support@example.com").is_error());
  std::filesystem::remove_all(empty);
}

}  // namespace
}  // namespace webframe
