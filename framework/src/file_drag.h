// Which drags from other applications a window takes over as file drops, and
// what the page hears of them. Internal to the framework; the toolkit backend
// feeds it the toolkit's drag signals and carries out the steps it answers.
//
// A drag whose source offers a URI list is a candidate. Whether it holds files
// is known only once its list arrives, so the first motion asks for the list
// and the window holds the drag meanwhile. A list with at least one local file
// makes it a file drag: the page gets "enter" (with the paths), "over",
// "drop" (with the paths, after the plugins saw them) and "leave". Any other
// list (web links, for instance) hands the drag to the web engine, so the
// page's own drop handling sees it as usual.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "webframe/json.h"

namespace webframe::detail {

struct DragPosition {
  int x = 0, y = 0;
};

// What the window does for one signal.
struct DragStep {
  // Handle the signal here; false lets the web engine have it.
  bool take = false;
  // Ask the drag's source for its URI list.
  bool request_uris = false;
  // An event for the window's page: name and JSON payload.
  std::optional<std::string> event;
  Json payload;
  // Files dropped: shown to the plugins before `event` is sent.
  std::vector<std::filesystem::path> dropped;
  // Ends the drop, successfully or not.
  std::optional<bool> finish;
};

class FileDragTracker {
 public:
  // `drag` identifies one drag for its whole life (the toolkit's drag
  // context). `candidate`: the drag comes from another application and offers
  // a URI list.
  DragStep motion(const void* drag, bool candidate, DragPosition at);
  // The pointer left the window. When this answers `take`, the caller calls
  // `settle_leave` once pending signals had their turn: the toolkit also
  // leaves right before a drop.
  DragStep leave(const void* drag);
  DragStep settle_leave(const void* drag);
  DragStep drop(const void* drag, DragPosition at);
  // The URI list of `drag` arrived.
  DragStep uris(const void* drag, const std::vector<std::string>& uris);

  // The drag being followed, or null. The caller keeps it alive meanwhile, so
  // a later drag cannot reuse its identity.
  const void* current() const { return drag_; }

 private:
  enum class Phase { Probing, Files, Foreign, Left };
  void reset() { *this = FileDragTracker(); }

  const void* drag_ = nullptr;
  Phase phase_ = Phase::Probing;
  bool dropping_ = false;
  // URI lists asked for and not yet received.
  int outstanding_ = 0;
  DragPosition at_;
};

}  // namespace webframe::detail
