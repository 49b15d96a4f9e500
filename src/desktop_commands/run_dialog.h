// Native dialogs block until the user answers, so the commands show them on
// the runtime's blocking pool and wait there.
#pragma once

#include <type_traits>

#include "webframe/invocation.h"
#include "webframe/status.h"

namespace tavrin {

// Runs `dialog` on the blocking pool; a dialog that could not be shown or
// whose job failed answers `failure`.
template <typename Dialog>
auto run_dialog(const webframe::Invocation& call, Dialog dialog, const char* failure)
    -> webframe::ErrorOr<std::remove_cvref_t<decltype(dialog().value())>> {
  auto outcome = call.app().runtime().run_blocking(dialog);
  if (outcome.is_error() || outcome.value().is_error()) return webframe::Error(failure);
  return outcome.release_value().release_value();
}

}  // namespace tavrin
