// A store in a data directory of its own, with the backend started and
// stopped on it, and what happens to its file between starts: copies taken
// on the way, an older copy put in place and the current one put back,
// rows hidden and put back, the check value's row changed, as a backup or
// sync tool or an editor of the files does.
#pragma once

#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>

#include "security/data_key.h"
#include "tests/backend_process.h"
#include "tests/key_safety.h"

namespace devbackend::testing {

class StoreHistory {
 public:
  StoreHistory();

  const std::filesystem::path& data_dir() const { return dir_.path(); }
  std::filesystem::path db() const { return dir_.path() / "tavrin.db"; }
  BackendProcess& backend() { return *backend_; }

  // Starts the backend and waits until it has had the credential store's
  // answer.
  void Start();
  // Stops the backend (SIGTERM, as the host does, or SIGKILL, as a crash).
  void Stop(int signal = SIGTERM);
  void Restart();

  // A copy of the store file as it is now, taken while the backend is
  // stopped; it is started again after.
  std::filesystem::path TakeCopy(const std::string& name);

  // What happens to the store file while the backend is stopped (with
  // SIGTERM, unless it is stopped already); Start starts it again.
  //
  // `copy` put in place of the store file, the current file set aside
  // (once: a second copy put in place replaces the first).
  void PutInPlace(const std::filesystem::path& copy);
  // The file set aside put back in place.
  void PutCurrentBack();
  // The rows of `copy` put back where no row of theirs is there
  // (tests/key_safety.h).
  void CopyRowsBackFrom(const std::filesystem::path& copy);
  // Every row sealed under `key` taken out of the store file, and put back
  // (where its row is not there) by PutHiddenRowsBack.
  void HideRowsSealedUnder(const DataKey& key);
  void PutHiddenRowsBack();
  // The row of the check value changed (tests/key_safety.h), or that of
  // `copy` put in its place.
  void EditCheckRow(CheckRowEdit edit);
  void PutCheckRowBackFrom(const std::filesystem::path& copy);

 private:
  TempDataDir dir_;
  TempDataDir copies_;
  LaunchOptions options_;
  std::optional<BackendProcess> backend_;
  std::optional<std::filesystem::path> set_aside_;
  std::optional<std::filesystem::path> hidden_;
  int copies_taken_ = 0;
};

}  // namespace devbackend::testing
