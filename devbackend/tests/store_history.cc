/*
 * Runs the backend on a private data directory and changes its store file between runs. Every
 * change first stops the backend and leaves it stopped, so the file is never edited while in use.
 * Copies, the set-aside file and hidden rows go to a separate directory with numbered names.
 */
#include "tests/store_history.h"

#include "tests/key_safety.h"

namespace devbackend::testing {

namespace fs = std::filesystem;

// options_ is declared after dir_, so the directory already exists when its path is read here.
StoreHistory::StoreHistory() : options_(LaunchOptions().DataDir(dir_.path()).Args({"--test-routes"})) { Start(); }

void StoreHistory::Start() {
  backend_.emplace(options_);
  AwaitKeyLoaded(*backend_);
}

void StoreHistory::Stop(int signal) {
  // Stopping twice is harmless; reset destroys the process object so Start can build a new one.
  if (!backend_) return;
  backend_->Stop(signal);
  backend_.reset();
}

void StoreHistory::Restart() {
  Stop();
  Start();
}

fs::path StoreHistory::TakeCopy(const std::string& name) {
  Stop();
  const fs::path copy = copies_.path() / name;
  fs::copy_file(db(), copy);
  Start();
  return copy;
}

void StoreHistory::PutInPlace(const fs::path& copy) {
  Stop();
  // Only the first call sets the current file aside, so later copies overwrite each other but
  // never that file.
  if (!set_aside_) {
    // The counter keeps names unique among the set-aside and hidden files in the copies directory.
    set_aside_ = copies_.path() / ("set-aside-" + std::to_string(++copies_taken_) + ".db");
    fs::rename(db(), *set_aside_);
  }
  fs::copy_file(copy, db(), fs::copy_options::overwrite_existing);
}

void StoreHistory::PutCurrentBack() {
  Stop();
  // PutInPlace must have run first, since set_aside_ is dereferenced unchecked.
  fs::rename(*set_aside_, db());
  set_aside_.reset();
}

void StoreHistory::CopyRowsBackFrom(const fs::path& copy) {
  Stop();
  CopyRowsBack(db(), copy);
}

void StoreHistory::HideRowsSealedUnder(const DataKey& key) {
  Stop();
  // The whole file is copied before its rows are removed, so PutHiddenRowsBack can restore them
  // from it.
  hidden_ = copies_.path() / ("hidden-" + std::to_string(++copies_taken_) + ".db");
  fs::copy_file(db(), *hidden_);
  RemoveRowsSealedUnder(db(), key);
}

void StoreHistory::EditCheckRow(CheckRowEdit edit) {
  Stop();
  testing::EditCheckRow(db(), edit);
}

void StoreHistory::PutCheckRowBackFrom(const fs::path& copy) {
  Stop();
  PutCheckRowBack(db(), copy);
}

void StoreHistory::PutHiddenRowsBack() {
  Stop();
  CopyRowsBack(db(), *hidden_);
  hidden_.reset();
}

}  // namespace devbackend::testing
