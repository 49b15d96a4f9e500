// The application's first start from an empty data directory, and the start
// after it, on a real display: the host with the frontend it embeds and the
// stand-in backend. What the window shows is read through the accessibility
// tree (AT-SPI), as a screen reader would read it; the key goes in through
// XTest. Runs under Xvfb with a D-Bus session (scripts/test-host); skipped
// without a display.
#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "testing/whole_host.h"
#include "testing/x11_windows.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Tavrin";
// The whole application's first start (backend, page, first loads) on a busy
// machine.
constexpr auto kStartLimit = 180s;

// An English text of the frontend's catalogue, by its dotted key.
std::string english_text(const std::string& key) {
  std::ifstream file(TAVRIN_ENGLISH_TEXTS);
  nlohmann::json node = nlohmann::json::parse(file);
  for (size_t from = 0;;) {
    const size_t dot = key.find('.', from);
    node = node.at(key.substr(from, dot - from));
    if (dot == std::string::npos) return node.get<std::string>();
    from = dot + 1;
  }
}

template <typename T>
using GObjectPtr = std::unique_ptr<T, decltype(&g_object_unref)>;

template <typename T>
GObjectPtr<T> owned(T* object) {
  return GObjectPtr<T>(object, &g_object_unref);
}

std::string take_text(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Whether `node` or one of its descendants has `role` and the name `name`.
bool holds(AtspiAccessible* node, AtspiRole role, const std::string& name, int depth) {
  if (depth > 64) return false;
  if (atspi_accessible_get_role(node, nullptr) == role &&
      take_text(atspi_accessible_get_name(node, nullptr)) == name)
    return true;
  const gint children = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    const bool found = holds(child, role, name, depth + 1);
    g_object_unref(child);
    if (found) return true;
  }
  return false;
}

// Whether the application of process `pid` shows an object with `role` and
// the name `name` now.
bool shows(pid_t pid, AtspiRole role, const std::string& name) {
  auto desktop = owned(atspi_get_desktop(0));
  const gint applications = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (gint i = 0; i < applications; ++i) {
    auto application = owned(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (!application || static_cast<pid_t>(atspi_accessible_get_process_id(application.get(), nullptr)) != pid)
      continue;
    // The page changes under the cache; read it afresh.
    atspi_accessible_clear_cache(application.get());
    if (holds(application.get(), role, name, 0)) return true;
  }
  return false;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(250ms);
  }
  return done();
}

// How often the request log holds `line`.
size_t count_lines(const std::filesystem::path& log, const std::string& line) {
  std::ifstream in(log);
  size_t count = 0;
  for (std::string read; std::getline(in, read);) count += read == line;
  return count;
}

class FirstStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = X11Windows::connect();
    if (!x_ || atspi_init() < 0) GTEST_SKIP() << "needs a display and a D-Bus session (run through scripts/test-host)";
  }

  std::unique_ptr<X11Windows> x_;
};

TEST_F(FirstStartTest, TheTourShowsOnceAndTheKeyBackupReminderFollowsOnTheNextStart) {
  const std::string welcome = english_text("tour.steps.welcome.title");
  const std::string back_up = english_text("keyBackup.nudgeAction");
  // The stand-in serves the built frontend, its own.
  HostSandbox sandbox("first_start", {.host = TAVRIN_HOST_PATH, .backend = STAND_IN_BACKEND_PATH});
  const auto requests = sandbox.backend_requests();

  auto first = sandbox.start();
  ASSERT_TRUE(first);
  ASSERT_TRUE(wait_until([&] { return shows(first->pid(), ATSPI_ROLE_DIALOG, welcome); }, kStartLimit))
      << "no guided tour on the first start\n" << first->errors();
  EXPECT_FALSE(shows(first->pid(), ATSPI_ROLE_PUSH_BUTTON, back_up)) << "a reminder over the tour";

  // Found now: a window that was slow to boot may have been rebuilt.
  const unsigned long window = x_->find_window(kTitle, first->pid());
  ASSERT_NE(window, 0u) << first->errors();
  x_->press_key(window, "Escape");
  EXPECT_TRUE(wait_until([&] { return !shows(first->pid(), ATSPI_ROLE_DIALOG, welcome); }, 30s));
  // Ending the tour stores its version and completes the onboarding.
  EXPECT_TRUE(wait_until([&] { return count_lines(requests, "PUT /api/settings 200") >= 2; }, 30s));
  x_->request_close(window);
  ASSERT_EQ(first->wait_exit(30s), 0) << first->errors();

  auto second = sandbox.start();
  ASSERT_TRUE(second);
  EXPECT_TRUE(wait_until([&] { return shows(second->pid(), ATSPI_ROLE_PUSH_BUTTON, back_up); }, kStartLimit))
      << "no key-backup reminder on the next start\n" << second->errors();
  EXPECT_FALSE(shows(second->pid(), ATSPI_ROLE_DIALOG, welcome)) << "the tour showed again";
}

}  // namespace
}  // namespace tavrin::testing
