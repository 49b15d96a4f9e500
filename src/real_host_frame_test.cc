// The whole application on a real display: the host opens its window in
// WebKitGTK on the boot page, which signals that it booted; the host starts
// the stand-in backend beside it and moves the window to the backend's
// origin; the frontend there loads its settings and projects with the backend
// identity and draws the application frame. Read from the host's log and the
// backend's request log; a screenshot of the frame is kept as a test artifact.
// Runs under Xvfb (scripts/test-host); skipped without a display.
//
// The stand-in starts in milliseconds, faster than a window opens, so a copy
// of the host gets a backend beside it that starts serving only once the boot
// page has signalled, as the real backend, which takes seconds, would.
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "collected_output.h"
#include "stale_backend.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An empty X screen, or a window with nothing drawn, holds a few colours at most.
constexpr int kPlainScreenColours = 8;

using testing::CollectedOutput;
using testing::read_text;

// Whether some line of `file` satisfies `matches`, checked until `limit` or
// until `ended` says the host is gone.
bool wait_for_line(const fs::path& file, const std::function<bool(std::string_view)>& matches,
                   const std::function<bool()>& ended, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::istringstream lines(read_text(file));
    for (std::string line; std::getline(lines, line);) {
      if (matches(line)) return true;
    }
    if (ended() || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Saves the X screen as PNG; answers how many distinct colours it holds.
int save_screenshot(const fs::path& file) {
  GdkWindow* root = gdk_get_default_root_window();
  const int width = gdk_window_get_width(root);
  const int height = gdk_window_get_height(root);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
  if (!shot) return 0;
  gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
  std::set<uint32_t> colours;
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  for (int y = 0; y < height; y += 2) {
    for (int x = 0; x < width; x += 2) {
      const guchar* p = pixels + y * stride + x * channels;
      colours.insert((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
    }
  }
  g_object_unref(shot);
  return static_cast<int>(colours.size());
}

class RealHostFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) {
      GTEST_SKIP() << "needs a display (run through scripts/test-host)";
    }
    root_ = fs::temp_directory_path() / ("real-host-frame-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "app/backend");
    fs::copy_file(TAVRIN_HOST_PATH, host_path());
    const fs::path backend = root_ / "app/backend/tavrin-backend";
    std::ofstream(backend) << "#!/bin/sh\n"
                           << "if [ \"$1\" = serve ]; then\n"
                           << "  until grep -q 'Frontend boot beacon received' '" << host_log().string()
                           << "' 2>/dev/null; do sleep 0.05; done\n"
                           << "fi\n"
                           << "exec '" << TAVRIN_STAND_IN_PATH << "' \"$@\"\n";
    fs::permissions(backend, fs::perms::owner_all);
  }
  void TearDown() override {
    if (root_.empty()) return;
    // The host was killed, so its backend is left behind: stop it the way a
    // next start would.
    ::testing::internal::CaptureStderr();
    clear_stale_backend(root_ / "data/backend.pid", 0ms);
    ::testing::internal::GetCapturedStderr();
    fs::remove_all(root_);
  }

  fs::path host_path() const { return root_ / "app/tavrin"; }
  fs::path host_log() const { return root_ / "data/logs/host.log"; }

  fs::path root_;
};

TEST_F(RealHostFrameTest, BootPageHandsOverToTheFrameAtTheBackendOrigin) {
  ChildSpec spec;
  spec.program = host_path();
  spec.env = {{"TAVRIN_DATA_DIR", (root_ / "data").string()},
              {"XDG_DATA_HOME", (root_ / "xdg-data").string()},
              {"XDG_CACHE_HOME", (root_ / "xdg-cache").string()},
              {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
              {"TAVRIN_CRASH_REPORTING_SURFACE", "0"}};
  auto host = spawn_child(spec).release_value();
  CollectedOutput out(host->take_stdout()), err(host->take_stderr());
  const auto ended = [&] { return host->try_wait().value().has_value(); };
  const auto contains = [](std::string text) {
    return [text = std::move(text)](std::string_view line) { return line.find(text) != std::string_view::npos; };
  };
  const fs::path host_log = this->host_log();
  const fs::path requests = root_ / "data/logs/sidecar-stderr.log";

  // The boot page at the asset origin signals first.
  const bool booted = wait_for_line(host_log, contains("Frontend boot beacon received"), ended, 60s);
  // The window moves to the backend's origin, where the backend serves the
  // page, which signals again.
  const bool moved = booted && wait_for_line(requests, contains("GET / 200"), ended, 120s);
  // The application root loads settings and projects; the backend answers
  // them only with the identity the page obtained from the host.
  const bool settings = moved && wait_for_line(requests, contains("GET /api/settings 200"), ended, 60s);
  const bool projects = settings && wait_for_line(requests, contains("GET /api/projects 200"), ended, 60s);
  // The frame asks for the guided tour's overlay module when it is first drawn.
  const bool frame = projects && wait_for_line(
                                     requests,
                                     [](std::string_view line) {
                                       return line.starts_with("GET /assets/TourOverlay-") && line.ends_with(" 200");
                                     },
                                     ended, 60s);

  // WebKit paints what it laid out a moment later; the picture is kept once
  // it shows more than a plain background.
  fs::create_directories(TAVRIN_TEST_ARTIFACTS);
  const fs::path shot = fs::path(TAVRIN_TEST_ARTIFACTS) / "real-host-frame.png";
  int colours = 0;
  for (auto until = std::chrono::steady_clock::now() + 20s;
       frame && colours <= kPlainScreenColours && std::chrono::steady_clock::now() < until;) {
    colours = save_screenshot(shot);
    if (colours <= kPlainScreenColours) std::this_thread::sleep_for(200ms);
  }

  (void)host->kill();
  (void)host->wait();
  const std::string context = "host output:\n" + err.text() + "\nbackend requests:\n" + read_text(requests);
  EXPECT_TRUE(booted) << context;
  EXPECT_TRUE(moved) << context;
  EXPECT_TRUE(settings) << context;
  EXPECT_TRUE(projects) << context;
  EXPECT_TRUE(frame) << context;
  EXPECT_GT(colours, kPlainScreenColours) << "the screen looks blank: " << shot;
  const std::string log = read_text(requests);
  EXPECT_EQ(log.find("/api/settings 401"), std::string::npos) << log;
  EXPECT_EQ(log.find("/api/projects 401"), std::string::npos) << log;
  const std::string log_text = read_text(host_log);
  EXPECT_EQ(log_text.find("Blocked in-app navigation"), std::string::npos) << log_text;
  const size_t first_beacon = log_text.find("Frontend boot beacon received");
  EXPECT_NE(first_beacon, std::string::npos) << log_text;
  EXPECT_LT(first_beacon, log_text.find("Backend ready on port")) << log_text;
  EXPECT_NE(log_text.find("Frontend boot beacon received", first_beacon + 1), std::string::npos) << log_text;
}

}  // namespace
}  // namespace tavrin
