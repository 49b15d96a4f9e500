/*
 * Follows one drag from another application at a time and tells the window, step by step, whether
 * to take each drag signal, ask for the URI list, send the page an event or finish a drop. The
 * phase starts as Probing, becomes Files once a list with a local file arrives, Foreign when a
 * list has none, and Left after a settled leave. `outstanding_` counts the lists this tracker
 * asked for, so it claims only those in `uris` and leaves the web engine's own requests alone. A
 * drop waits for a list, then resets the tracker and answers the "drop" event with the local
 * paths, or a failed finish when there are none.
 */
#include "file_drag.h"

#include <glib.h>

#include "webframe/url.h"

namespace webframe::detail {
namespace {

constexpr const char* kEnter = "webframe://drag-enter";
constexpr const char* kOver = "webframe://drag-over";
constexpr const char* kDrop = "webframe://drag-drop";
constexpr const char* kLeave = "webframe://drag-leave";

Json position(DragPosition at) { return Json{{"x", at.x}, {"y", at.y}}; }

// The page sees paths as text; parts that are not UTF-8 become U+FFFD.
Json path_texts(const std::vector<std::filesystem::path>& paths) {
  Json texts = Json::array();
  for (const auto& path : paths) {
    // The length -1 reads up to the path's terminating NUL; the string GLib returns is freed here.
    gchar* text = g_utf8_make_valid(path.c_str(), -1);
    texts.push_back(text);
    g_free(text);
  }
  return texts;
}

// URIs that are not local file URLs, such as web links or file URLs with a host, are skipped.
std::vector<std::filesystem::path> local_files(const std::vector<std::string>& uris) {
  std::vector<std::filesystem::path> paths;
  for (const auto& uri : uris)
    if (auto path = file_url_to_path(uri)) paths.push_back(std::move(*path));
  return paths;
}

// Every step built here takes the signal; a default DragStep leaves it to the web engine.
DragStep taken(bool request_uris = false) {
  DragStep step;
  step.take = true;
  step.request_uris = request_uris;
  return step;
}

DragStep taken_with_event(const char* event, Json payload) {
  DragStep step = taken();
  step.event = event;
  step.payload = std::move(payload);
  return step;
}

}  // namespace

DragStep FileDragTracker::motion(const void* drag, bool candidate, DragPosition at) {
  // A non-candidate drag is refused without touching the state of the drag being followed.
  if (!candidate) return {};
  // A new drag identity drops everything about the previous one and starts Probing with one list
  // request outstanding.
  if (drag != drag_) {
    reset();
    drag_ = drag;
    at_ = at;
    outstanding_ = 1;
    return taken(true);
  }
  at_ = at;
  switch (phase_) {
    case Phase::Probing:
      return taken();
    case Phase::Files:
      return taken_with_event(kOver, Json{{"position", position(at)}});
    case Phase::Foreign:
      return {};
    // Asks again only when no request is still pending, so one list is never counted twice.
    case Phase::Left: {
      // Back in after leaving: find out again what it holds.
      phase_ = Phase::Probing;
      bool ask = outstanding_ == 0;
      if (ask) ++outstanding_;
      return taken(ask);
    }
  }
  return {};
}

DragStep FileDragTracker::leave(const void* drag) {
  // Only a drag being probed or shown as files is taken; whether the page hears "leave" waits for
  // `settle_leave`, since a drop may be about to follow.
  if (drag != drag_ || phase_ == Phase::Foreign || phase_ == Phase::Left) return {};
  return taken();
}

DragStep FileDragTracker::settle_leave(const void* drag) {
  // A drop under way swallows the leave that precedes it.
  if (drag != drag_ || dropping_) return {};
  if (phase_ == Phase::Files) {
    phase_ = Phase::Left;
    return taken_with_event(kLeave, nullptr);
  }
  // Probing ends without an event, since the page never heard "enter"; Foreign and Left stay as
  // they are.
  if (phase_ == Phase::Probing) phase_ = Phase::Left;
  return {};
}

DragStep FileDragTracker::drop(const void* drag, DragPosition at) {
  // Foreign drags stay with the web engine's own drop handling.
  if (drag != drag_ || phase_ == Phase::Foreign) return {};
  dropping_ = true;
  at_ = at;
  // A drop before the first list arrived reuses that pending request rather than asking a second
  // time.
  bool ask = outstanding_ == 0;
  if (ask) ++outstanding_;
  return taken(ask);
}

DragStep FileDragTracker::uris(const void* drag, const std::vector<std::string>& uris) {
  // Lists the web engine asked for are its own.
  if (drag != drag_ || outstanding_ == 0) return {};
  // A list counts against the requests whether it arrives while probing, dropping or in any other
  // phase.
  --outstanding_;
  std::vector<std::filesystem::path> paths = local_files(uris);
  if (dropping_) {
    // The position is saved because `reset` clears it together with the drag.
    DragPosition at = at_;
    reset();
    // A drop without local files is still taken but finished as failed, and the page hears
    // nothing.
    if (paths.empty()) {
      DragStep refused = taken();
      refused.finish = false;
      return refused;
    }
    DragStep step = taken_with_event(kDrop, Json{{"paths", path_texts(paths)}, {"position", position(at)}});
    step.dropped = std::move(paths);
    step.finish = true;
    return step;
  }
  // A list this tracker asked for that arrives outside Probing is taken but changes nothing.
  if (phase_ != Phase::Probing) return taken();
  if (paths.empty()) {
    phase_ = Phase::Foreign;
    return taken();
  }
  phase_ = Phase::Files;
  // The position is the last motion's: with motions at {1,2} and {3,4} before the list, "enter"
  // reports {3,4}.
  return taken_with_event(kEnter, Json{{"paths", path_texts(paths)}, {"position", position(at_)}});
}

}  // namespace webframe::detail
