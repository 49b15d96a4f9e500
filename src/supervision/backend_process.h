// The handle of the running backend, kept in `SidecarChild`.
//
// Whoever takes the handle out of `SidecarChild` owns the end of the process:
// the exit watcher when the backend ended by itself, `kill_backend` when the
// host stops it. Once the host has stopped the backend it never starts one
// again, so `kill_backend` leaves a retired handle behind: a launcher that
// finds it must not start (or must at once stop) a backend.
#pragma once

#include <memory>

#include "supervision/child_process.h"

namespace tavrin {

class BackendProcess {
 public:
  static std::shared_ptr<BackendProcess> running(std::unique_ptr<ChildProcess> child);
  // The handle `kill_backend` leaves: supervision is over.
  static std::shared_ptr<BackendProcess> retired();

  // The process; null for a retired handle.
  ChildProcess* child() const { return child_.get(); }
  bool is_retired() const { return !child_; }

 private:
  explicit BackendProcess(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace tavrin
