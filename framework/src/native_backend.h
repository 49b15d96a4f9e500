// The toolkit backend behind `Builder::build`. Internal to the framework.
#pragma once

#include <functional>
#include <memory>

#include "webframe/builder.h"
#include "webframe/context.h"
#include "webframe/status.h"
#include "webframe/windowing.h"

namespace webframe::detail {

class AppCore;

// A windowing side that needs the application's inside (bridge, events,
// navigation hooks) gets it once the application exists.
class CoreAware {
 public:
  virtual ~CoreAware() = default;
  // Keep it weak: the core owns the windowing side.
  virtual void attach(std::weak_ptr<AppCore> core) = 0;
};

struct NativeBackend {
  std::shared_ptr<Windowing> windowing;
  // Runs the loop: creates the configured windows, runs the set-up hook,
  // delivers run events to the handler and ends the process at the end.
  std::function<void(RunEventHandler)> run_loop;
};

// Initialises the toolkit on the calling thread. Fails when there is no
// display.
ErrorOr<NativeBackend> create_native_backend(const AppContext& context);

}  // namespace webframe::detail
