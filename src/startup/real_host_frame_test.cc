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
#include <set>
#include <thread>

#include "testing/text_and_waits.h"
#include "testing/whole_host.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An empty X screen, or a window with nothing drawn, holds a few colours at most.
constexpr int kPlainScreenColours = 8;

using testing::line_containing;
using testing::read_text;
using testing::wait_for_line;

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

TEST(RealHostFrameTest, BootPageHandsOverToTheFrameAtTheBackendOrigin) {
  if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) {
    GTEST_SKIP() << "needs a display (run through scripts/test-host)";
  }
  // The backend starts serving only once the boot page has signalled.
  testing::HostSandbox sandbox(
      "frame", {.host = TAVRIN_HOST_PATH,
                .backend = STAND_IN_BACKEND_PATH,
                .before_serve = "until grep -q 'Frontend boot beacon received' \"$TAVRIN_DATA_DIR/logs/host.log\" "
                                "2>/dev/null; do sleep 0.05; done"});
  auto host = sandbox.start();
  ASSERT_TRUE(host);
  const auto ended = [&] { return host->ended(); };
  const fs::path host_log = sandbox.host_log();
  const fs::path requests = sandbox.backend_requests();

  // The boot page at the asset origin signals first.
  const bool booted = wait_for_line(host_log, line_containing("Frontend boot beacon received"), ended, 60s);
  // The window moves to the backend's origin, where the backend serves the
  // page, which signals again.
  const bool moved = booted && wait_for_line(requests, line_containing("GET / 200"), ended, 120s);
  // The application root loads settings and projects; the backend answers
  // them only with the identity the page obtained from the host.
  const bool settings = moved && wait_for_line(requests, line_containing("GET /api/settings 200"), ended, 60s);
  const bool projects = settings && wait_for_line(requests, line_containing("GET /api/projects 200"), ended, 60s);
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

  const std::string context = "host output:\n" + host->errors() + "\nbackend requests:\n" + read_text(requests);
  host.reset();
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
