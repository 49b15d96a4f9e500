#include "supervision/backend_process.h"

namespace tavrin {

std::shared_ptr<BackendProcess> BackendProcess::running(std::unique_ptr<ChildProcess> child) {
  return std::shared_ptr<BackendProcess>(new BackendProcess(std::move(child)));
}

std::shared_ptr<BackendProcess> BackendProcess::retired() {
  return std::shared_ptr<BackendProcess>(new BackendProcess(nullptr));
}

}  // namespace tavrin
