/*
 * Builds errors from errno codes: the system's text for the code, preceded by the context and a
 * colon when a context is given.
 */
#include "webframe/status.h"

#include <cstring>

namespace webframe {

Error Error::from_errno(int err, std::string_view context) {
  std::string text = std::strerror(err);
  if (context.empty()) return Error(std::move(text));
  return Error(std::string(context) + ": " + text);
}

}  // namespace webframe
