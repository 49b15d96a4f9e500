// The database key across a random sequence of honest use (pastes, key
// backups and restores, deletions of all data, restarts, processes killed
// in the middle of requests, a keyring locked, stalled or refusing writes
// right after a commit) and of edits by someone who can change the files of
// the data directory but not the credential store (rows copied back from
// earlier copies of the store, planted key files and rows, a deleted or
// altered check value). The test states what must hold after every step
// rather than the outcome of each:
//
// - every key of the user's that opens a stored value is in an entry of
//   the credential store, unless a deletion of all data committed since it
//   was the user's (rows copied back from before it open under it);
// - every document the user stored opens under such a key, and none under a
//   key the editor made;
// - no key the editor wrote is in the credential store;
// - no request answers 500.
//
// Six sequences of 50 steps run side by side rather than one of 300: a
// restore of an older key over rows copied back needs a few steps to meet,
// and each sequence stays short on a busy machine under a sanitizer. Each
// prints its seed; TAVRIN_KEY_SEQUENCE_SEED replays it (with the filter
// naming that sequence), and TAVRIN_KEY_SEQUENCE_STEPS sets the length.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "storage/sealed.h"
#include "tests/backend_process.h"
#include "tests/key_safety.h"
#include "tests/private_keyring.h"
#include "tests/stored_data.h"

namespace devbackend::testing {
namespace {

namespace fs = std::filesystem;

uint64_t Setting(const char* name, uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value ? std::strtoull(value, nullptr, 10) : otherwise;
}

class KeySequence {
 public:
  explicit KeySequence(uint64_t seed)
      : random_(seed), options_(LaunchOptions().DataDir(dir_.path()).Args({"--test-routes"})) {
    Start();
    Settle();
  }

  void Step() {
    struct Choice {
      int weight;
      const char* name;
      void (KeySequence::*run)();
    };
    static const Choice kChoices[] = {
        {6, "paste", &KeySequence::Paste},
        {3, "delete all data", &KeySequence::DeleteAll},
        {2, "back up the key", &KeySequence::BackUp},
        {4, "restore a key", &KeySequence::Restore},
        {2, "restart", &KeySequence::Restart},
        {2, "killed right before a commit", &KeySequence::KilledBeforeCommit},
        {2, "killed right after a commit", &KeySequence::KilledAfterCommit},
        {2, "killed in the middle of a request", &KeySequence::KilledMidRequest},
        {2, "keyring locked meanwhile", &KeySequence::Locked},
        {1, "keyring stalled meanwhile", &KeySequence::Stalled},
        {2, "keyring refusing writes right after a deletion's commit", &KeySequence::RefusedAfterCommit},
        {3, "editor: take a copy of the store", &KeySequence::TakeCopy},
        {3, "editor: copy rows back from earlier copies", &KeySequence::CopyBack},
        {2, "editor: plant a key file", &KeySequence::PlantKeyFile},
        {1, "editor: delete the check value", &KeySequence::DeleteCheck},
        {1, "editor: alter the check value", &KeySequence::AlterCheck},
        {1, "editor: put rows sealed under a key of the editor's first", &KeySequence::PlantRows},
    };
    int total = 0;
    for (const Choice& c : kChoices) total += c.weight;
    int pick = std::uniform_int_distribution<int>(0, total - 1)(random_);
    const Choice* chosen = kChoices;
    while (pick >= chosen->weight) pick -= (chosen++)->weight;

    history_.push_back(chosen->name);
    SCOPED_TRACE("step " + std::to_string(history_.size()) + ": " + chosen->name);
    const std::string log_start = LogStart();
    (this->*chosen->run)();
    Settle();
    if (LogStart() != log_start && LogStartsWithADeletion()) {
      // The deletion of all data committed: every key the user had may
      // open rows copied back from before it without being kept.
      retired_.insert(user_keys_.begin(), user_keys_.end());
    }
    ExpectInvariants();
  }

  const std::vector<std::string>& history() const { return history_; }

 private:
  // Honest use.
  void Paste() {
    Answer(backend_->Send("POST", "/api/documents/paste", Json{{"text", "Anna Schmidt, anna@example.com"}}));
  }
  // Afterwards the settings ask for a backup of the new key, which the user
  // mostly makes.
  void DeleteAll() {
    if (Answer(backend_->PostEmpty("/api/security/delete-all-data")).status == 200 && !Chance(4)) BackUp();
  }
  void BackUp() {
    const Reply backup = Answer(backend_->Get("/api/security/key"));
    if (backup.status != 200) return;
    const std::string key = backup.json()["key_base64"];
    if (std::find(backups_.begin(), backups_.end(), key) == backups_.end()) backups_.push_back(key);
  }
  void Restore() { RestoreKey(KeyToRestore()); }
  // Mostly a backup the user made, an older one more often than the newest
  // (mostly the key in use); now and then a key never seen here, which only
  // a store without data takes.
  std::string KeyToRestore() {
    if (backups_.empty() || Chance(5)) return DataKey::Generate().Text();
    if (backups_.size() == 1 || Chance(4)) return backups_.back();
    return backups_[std::uniform_int_distribution<size_t>(0, backups_.size() - 2)(random_)];
  }
  void RestoreKey(const std::string& key) {
    if (Answer(backend_->Send("POST", "/api/security/key", Json{{"key_base64", key}})).status == 200) {
      user_keys_.insert(key);
    }
  }
  void Restart() {
    backend_.reset();
    Start();
  }
  void KilledBeforeCommit() { KilledAround("/__test/crash-before-next-commit"); }
  void KilledAfterCommit() { KilledAround("/__test/crash-after-next-commit"); }
  // A change that is to be killed at its commit; the request may also be
  // refused before it commits, leaving the kill for a later commit.
  void KilledAround(const char* switch_path) {
    Answer(backend_->PostEmpty(switch_path));
    SomeChange()();
    if (!Alive()) Restart();
  }
  void KilledMidRequest() {
    const std::function<void()> change = SomeChange();
    const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(random_));
    std::thread request(change);
    std::this_thread::sleep_for(delay);
    backend_->Stop(SIGKILL);
    request.join();
    Restart();
  }
  void Locked() {
    ProcessKeyring().Lock();
    Chance(2) ? Restart() : SomeChange()();
    ProcessKeyring().Unlock();
  }
  void Stalled() {
    ProcessKeyring().Stall();
    SomeChange()();
    ProcessKeyring().Resume();
  }
  void RefusedAfterCommit() {
    Answer(backend_->PostEmpty("/__test/credential-store-off-after-next-commit"));
    DeleteAll();
    Paste();
    if (Chance(2)) {
      backend_->Stop(SIGKILL);
      Restart();
    } else {
      Answer(backend_->Send("POST", "/__test/switches", Json{{"credential_store_unavailable", nullptr}}));
    }
  }
  // A change chosen now, to be made by whoever calls it.
  std::function<void()> SomeChange() {
    switch (std::uniform_int_distribution<int>(0, 2)(random_)) {
      case 0:
        return [this] { Paste(); };
      case 1:
        return [this] { DeleteAll(); };
      default:
        return [this, key = KeyToRestore()] { RestoreKey(key); };
    }
  }

  // The editor of the files, while the backend is stopped.
  void TakeCopy() {
    Edit([&] {
      const fs::path copy = copies_dir_.path() / ("copy-" + std::to_string(copies_.size()) + ".db");
      fs::copy_file(db(), copy);
      copies_.push_back(copy);
    });
  }
  void CopyBack() {
    if (copies_.empty()) return TakeCopy();
    // From one copy, or from every copy the editor kept.
    Edit([&] {
      if (Chance(2)) return CopyRowsBack(db(), Pick(copies_));
      for (const fs::path& copy : copies_) CopyRowsBack(db(), copy);
    });
  }
  void PlantKeyFile() {
    const DataKey key = Chance(2) ? EditorsKey() : DataKey::Generate();
    editor_keys_.insert(key.Text());
    Edit([&] { testing::PlantKeyFile(dir_.path(), key); });
  }
  void DeleteCheck() {
    Edit([&] { EditFile(db(), "DELETE FROM key_check"); });
  }
  void AlterCheck() {
    Edit([&] { EditFile(db(), "INSERT OR REPLACE INTO key_check (id, value) VALUES (1, randomblob(32))"); });
  }
  void PlantRows() {
    editor_keys_.insert(EditorsKey().Text());
    Edit([&] {
      const std::string id = "planted-" + std::to_string(++planted_);
      EditFile(db(), "INSERT INTO documents (rowid, id, project_id, mime_type, text, status, created_at) VALUES (" +
                         std::to_string(-planted_) + ", '" + id + "', 'default', 'text/plain', " +
                         SealedByEditor("the editor's", DocumentTextPlace(id)) +
                         ", 'uploaded', '2000-01-01T00:00:00.000Z')");
    });
  }
  void Edit(const std::function<void()>& edit) {
    backend_.reset();
    edit();
    Start();
  }

  // What holds after every step, with the keyring answering again.
  void ExpectInvariants() {
    std::set<std::string> kept;
    for (const DataKey& key : KeysInEntries(dir_.path())) {
      EXPECT_FALSE(editor_keys_.count(key.Text())) << "a key the editor wrote is in an entry";
      kept.insert(key.Text());
    }
    user_keys_.insert(kept.begin(), kept.end());
    for (const std::string& key : user_keys_) {
      if (kept.count(key) || retired_.count(key)) continue;
      EXPECT_FALSE(OpensAStoredValue(db(), KeyOf(key))) << "a key of the user's that opens stored data is in no entry";
    }
    std::vector<DataKey> keys;
    for (const std::set<std::string>* texts : {&kept, &retired_}) {
      for (const std::string& key : *texts) keys.push_back(KeyOf(key));
    }
    for (const std::string& id : DocumentsOpeningUnderNone(db(), keys)) {
      if (id.rfind("planted-", 0) == 0) continue;
      ADD_FAILURE() << "the user's document " << id << " opens under no key kept for it";
    }
  }

  // The backend answers again with the keyring unlocked and running, and
  // has had its answer, as after the user's "Try again".
  void Settle() {
    if (!Alive()) Restart();
    AwaitKeyLoaded(*backend_);
  }
  void Start() { backend_.emplace(options_); }
  bool Alive() { return backend_->Get("/api/health").status == 200; }

  // Any answer but a failure of the backend itself; no answer where the
  // process was killed.
  Reply Answer(Reply r) {
    EXPECT_NE(r.status, 500) << r.body;
    return r;
  }

  // The log's first entry: a deletion of all data that commits starts the
  // log afresh with an entry of its own (a key restore chains the entries
  // anew, but keeps them).
  std::string LogStart() {
    const std::vector<std::string> first =
        StoredBlobs(db(), "SELECT operation || ' ' || created_at FROM processing_log ORDER BY seq LIMIT 1");
    return first.empty() ? "" : first[0];
  }
  bool LogStartsWithADeletion() { return LogStart().rfind("delete_all_data", 0) == 0; }

  fs::path db() const { return dir_.path() / "tavrin.db"; }
  bool Chance(int one_in) { return std::uniform_int_distribution<int>(1, one_in)(random_) == 1; }
  template <typename T>
  const T& Pick(const std::vector<T>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random_)];
  }

  std::mt19937_64 random_;
  TempDataDir dir_;
  TempDataDir copies_dir_;
  LaunchOptions options_;
  std::optional<BackendProcess> backend_;
  std::set<std::string> user_keys_;
  std::set<std::string> retired_;
  std::set<std::string> editor_keys_;
  std::vector<std::string> backups_;
  std::vector<fs::path> copies_;
  int planted_ = 0;
  std::vector<std::string> history_;
};

class KeySequenceTest : public ::testing::TestWithParam<int> {};

TEST_P(KeySequenceTest, NoKeyOfStoredDataLeavesTheStoreAndNoPlantedKeyEntersIt) {
  const uint64_t seed = Setting("TAVRIN_KEY_SEQUENCE_SEED", std::random_device()());
  const uint64_t steps = Setting("TAVRIN_KEY_SEQUENCE_STEPS", 50);
  std::cout << "seed " << seed << " (replay with TAVRIN_KEY_SEQUENCE_SEED=" << seed << ")" << std::endl;
  SCOPED_TRACE("seed " + std::to_string(seed));
  KeySequence sequence(seed);
  for (uint64_t i = 0; i < steps && !::testing::Test::HasFailure(); ++i) sequence.Step();
  if (::testing::Test::HasFailure()) {
    std::cout << "steps of seed " << seed << ":";
    for (const std::string& step : sequence.history()) std::cout << "\n  " << step;
    std::cout << std::endl;
  }
}

INSTANTIATE_TEST_SUITE_P(SixSequences, KeySequenceTest, ::testing::Range(0, 6));

}  // namespace
}  // namespace devbackend::testing
