/*
 * Builds no native backend: creation always fails with an error message.
 */
#include "native_backend.h"

namespace webframe::detail {

ErrorOr<NativeBackend> create_native_backend(const AppContext&) {
  return Error("the GTK backend is not available in this build");
}

}  // namespace webframe::detail
