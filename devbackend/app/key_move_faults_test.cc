// The database keys against a fault at every call of the credential store,
// exhaustively over a small scope, in memory: every sequence of up to a few
// steps, run once without a fault to count its calls, then once for each
// call and each way the call can go wrong:
//
// - it fails, and changes nothing;
// - it takes effect, but its answer is lost (the caller sees a failure);
// - it answers after its deadline: it takes effect once the store gets to
//   it, before the next call, and the caller sees a failure;
// - it takes effect, and the keyring locks right after (until the user
//   unlocks it, at the next step or at an unlock prompt);
// - the process is killed before the call reaches the store, or after it
//   took effect (the call it was making, and every later one, never
//   answered; the store file keeps what was committed).
//
// The steps are those of honest use (the deletion of all data, a restore of
// the key in use, of an older or of a foreign key, a paste, a restart) and
// those of whatever edits the files between starts (a backup or sync tool,
// an editor of the files): a copy of the whole store taken after an earlier
// step put in place, and the current one put back; the rows of such a copy
// copied back; the rows sealed under one key hidden for one start; the
// check value's row removed, its change number or its tag changed, or the
// row of such a copy put back.
//
// What must hold:
// - at every call of the credential store, a key leaves its entries only by
//   a deletion of all data's move (the entry then holds the key of a
//   deletion that committed, and no document answered 200 since is sealed
//   under the key that left) or by the removal of a key staged for a change
//   that did not commit, by the process that staged it;
// - after every step, the key of each document answered 200 and not removed
//   by a deletion of all data that committed is in an entry of the
//   credential store, beside the entry's key or staged;
// - the key new values are sealed under is in an entry, and where it is not
//   yet in "database-key", the status says so (a key backup is asked for);
// - once the credential store answers again and what was due is done, no
//   staging entry holds a key;
// - once every row is back and the process started again, every such
//   document opens;
// - where no edit could hide a key change's commit from a start (no older
//   store in place, no check row edited), no key of data a committed
//   deletion removed is held or kept, unless the user restored it since.
// No case is exempt.
//
// A failing case prints its initial state, its steps and its fault. Each
// test case is one initial state with its first two steps (or its first
// step alone), so that none takes long on a busy machine under a sanitizer.
// TAVRIN_KEY_FAULT_STEPS sets how many steps a sequence has at most (2 by
// default, for `make test`; `make key-faults` runs 3).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/key_change.h"
#include "app/key_loader.h"
#include "app/key_storage.h"
#include "routes/locked_data.h"
#include "storage/key_check.h"
#include "storage/processing_log.h"
#include "storage/sealed.h"
#include "tests/backend_process.h"
#include "tests/key_safety.h"
#include "tests/stored_data.h"

namespace devbackend {
namespace {

namespace fs = std::filesystem;

// The credential store entry of the processing log's proof (storage/log_proof.h).
constexpr std::string_view kProofEntry = "processing-log-head";

enum class Fault { kNone, kFails, kLostAnswer, kLate, kLockedAfter, kKilledBefore, kKilledAfter };
constexpr Fault kFaults[] = {Fault::kFails,       Fault::kLostAnswer,   Fault::kLate,
                             Fault::kLockedAfter, Fault::kKilledBefore, Fault::kKilledAfter};

const char* Describe(Fault fault) {
  switch (fault) {
    case Fault::kNone:
      return "no fault";
    case Fault::kFails:
      return "fails";
    case Fault::kLostAnswer:
      return "takes effect, its answer lost";
    case Fault::kLate:
      return "answers after its deadline";
    case Fault::kLockedAfter:
      return "takes effect, and the keyring locks right after";
    case Fault::kKilledBefore:
      return "the process is killed before it";
    case Fault::kKilledAfter:
      return "the process is killed after it took effect";
  }
  return "";
}

// A key that left the keyring's entries, with what the test needs to judge
// how.
struct Loss {
  std::string key;
  std::string call;  // the call whose effect it was
  // The call removed a staging entry that held the key, staged with
  // `change` by the process that made the call.
  bool own_staged_key = false;
  uint64_t change = 0;
  std::optional<KeyEntry> entry_after;  // "database-key" after the call
};

// The keyring's entries, which outlive every process, and the one call
// whose fault is planned.
class Keyring {
 public:
  Keyring(Fault fault, int faulty_call) : fault_(fault), faulty_call_(faulty_call) {}

  std::map<std::string, std::string, std::less<>> entries;
  bool locked = false;
  // Told the key of every restore whose staging write took effect.
  std::function<void(const std::string& key)> on_restore_staged;

  // Writes `text` to `entry` (or removes it) for the process `process`,
  // noting every key that leaves the entries.
  void Change(int process, const std::string& call, const std::string& entry, std::optional<std::string> text) {
    const std::set<std::string> before = Keys();
    std::optional<KeyEntry> removed;
    if (text) {
      const std::optional<KeyEntry> staged = ParseKeyEntry(*text);
      if (entry != kDataKeyEntry && staged && staged->change) {
        staged_by_.insert({process, staged->key.Text(), *staged->change});
        if (!staged->deletes && on_restore_staged) on_restore_staged(staged->key.Text());
      }
      entries[entry] = *text;
    } else if (const auto found = entries.find(entry); found != entries.end()) {
      removed = ParseKeyEntry(found->second);
      entries.erase(found);
    }
    const std::set<std::string> after = Keys();
    std::optional<KeyEntry> in_place;
    if (const auto found = entries.find(kDataKeyEntry); found != entries.end()) in_place = ParseKeyEntry(found->second);
    for (const std::string& key : before) {
      if (after.count(key)) continue;
      Loss loss{key, call, false, 0, in_place};
      if (removed && removed->change && removed->key.Text() == key) {
        loss.change = *removed->change;
        loss.own_staged_key = staged_by_.count({process, key, loss.change}) > 0;
      }
      losses_.push_back(std::move(loss));
    }
  }
  // Every key the entries hold.
  std::set<std::string> Keys() const {
    std::set<std::string> keys;
    for (const auto& [name, text] : entries) {
      if (const auto entry = ParseKeyEntry(text)) {
        keys.insert(entry->key.Text());
        for (const DataKey& kept : entry->keeps) keys.insert(kept.Text());
      }
    }
    return keys;
  }
  std::vector<Loss> TakeLosses() { return std::exchange(losses_, {}); }
  int NewProcess() { return ++processes_; }

  // A call's effect that the store carries out before the next call.
  std::function<void()> late;
  void CarryOutLate() {
    if (late) std::exchange(late, nullptr)();
  }
  // The fault of the call made now, counting it.
  Fault Next(const std::string& what) {
    calls_.push_back(what);
    return static_cast<int>(calls_.size()) - 1 == faulty_call_ ? fault_ : Fault::kNone;
  }
  int calls() const { return static_cast<int>(calls_.size()); }
  const std::string& call(int i) const { return calls_[i]; }

 private:
  const Fault fault_;
  const int faulty_call_;
  std::vector<std::string> calls_;
  int processes_ = 0;
  // The keys each process staged: its number, the key, the change.
  std::set<std::tuple<int, std::string, uint64_t>> staged_by_;
  std::vector<Loss> losses_;
};

// The end of a process that is killed: thrown by the call it was making,
// it ends whatever the process was doing. No call of the credential store
// is made inside a database transaction, so nothing commits after it.
struct Killed {};

// One process's way to the keyring: the planned fault at its call, and the
// kill, after which none of its calls reaches the store.
class FaultyStore : public SecretStore {
 public:
  explicit FaultyStore(Keyring& keyring) : keyring_(keyring), process_(keyring.NewProcess()) {}

  // Each call's effect reaches the keyring alone: a late one may be carried
  // out once this process is gone.
  ErrorOr<std::optional<std::string>> Read(std::string_view name) override {
    return Call<std::optional<std::string>>("read " + std::string(name), [k = &keyring_, entry = std::string(name)] {
      auto found = k->entries.find(entry);
      if (found == k->entries.end()) return std::optional<std::string>();
      return std::optional(found->second);
    });
  }
  Status Write(std::string_view name, std::string_view secret) override {
    const std::string call = "write " + std::string(name);
    return Call<std::monostate>(
        call, [k = &keyring_, p = process_, call, entry = std::string(name), text = std::string(secret)] {
          k->Change(p, call, entry, text);
          return std::monostate{};
        });
  }
  Status Remove(std::string_view name) override {
    const std::string call = "remove " + std::string(name);
    return Call<std::monostate>(call, [k = &keyring_, p = process_, call, entry = std::string(name)] {
      k->Change(p, call, entry, std::nullopt);
      return std::monostate{};
    });
  }
  // The user answers the prompt and unlocks the keyring.
  Status Unlock() override {
    return Call<std::monostate>(
        "unlock",
        [k = &keyring_] {
          k->locked = false;
          return std::monostate{};
        },
        /*needs_unlocked=*/false);
  }

  bool killed() const { return killed_; }

 private:
  template <typename T>
  ErrorOr<T> Call(const std::string& what, std::function<T()> effect, bool needs_unlocked = true) {
    if (killed_) throw Killed();
    keyring_.CarryOutLate();
    const Fault fault = keyring_.Next(what);
    if (fault == Fault::kKilledBefore) return Kill();
    if (needs_unlocked && keyring_.locked) return CredentialStoreUnavailable("the keyring is locked");
    switch (fault) {
      case Fault::kNone:
        return effect();
      case Fault::kFails:
        return CredentialStoreUnavailable("failed in this test");
      case Fault::kLostAnswer:
        effect();
        return CredentialStoreUnavailable("its answer was lost");
      case Fault::kLate:
        keyring_.late = [effect] { effect(); };
        return CredentialStoreUnavailable("it did not answer in time");
      case Fault::kLockedAfter: {
        T answer = effect();
        keyring_.locked = true;
        return answer;
      }
      case Fault::kKilledAfter:
        effect();
        return Kill();
      case Fault::kKilledBefore:
        break;
    }
    return Kill();
  }
  [[noreturn]] ApiError Kill() {
    killed_ = true;
    throw Killed();
  }

  Keyring& keyring_;
  const int process_;
  bool killed_ = false;
};

// Where each run keeps its store file. Thousands of runs each open, commit
// and reopen a store: in memory where the machine offers a file system
// there, their commits wait for no disk.
fs::path RunDirParent() {
  const fs::path shared_memory = "/dev/shm";
  std::error_code error;
  if (fs::is_directory(shared_memory, error) && access(shared_memory.c_str(), W_OK) == 0) return shared_memory;
  return fs::temp_directory_path();
}

// One process of the stand-in on the store file: its database, its key
// storage on the keyring, and its loader.
class Process {
 public:
  Process(const fs::path& dir, Keyring& keyring, std::shared_ptr<SecretStore> proofs)
      : store_(std::make_shared<FaultyStore>(keyring)),
        keys_(std::make_shared<KeyStorage>(store_, dir)),
        db_(Database::Open(dir / "tavrin.db", std::nullopt, std::move(proofs)).value()),
        loader_(std::make_shared<KeyLoader>(keys_, db_)) {}
  ~Process() { db_->Close(); }

  // The start's load of the key, on this thread.
  void Load() { loader_->Load(); }
  KeyStorage& keys() { return *keys_; }
  Database& db() { return *db_; }
  bool killed() const { return store_->killed(); }

  // What a request does first (app/key_loader.h), here on this thread: a
  // key the store has not given yet is asked for again.
  void AsARequestDoes() {
    if (KeyUnreachable()) loader_->Load();
  }
  // What the requests that come do in the background, at some moment: what
  // is due is done. A key change may come before it (which then does it
  // first) or after it; here it comes only once the steps are done, so that
  // every change meets what is due before it.
  void RetryDueWork() {
    if (!keys_->work_due()) return;
    const auto turn = keys_->TakeTurn();
    static_cast<void>(keys_->FinishDue());
  }
  bool KeyUnreachable() {
    return db_->With([](Connection& c) { return c.key_unreachable(); });
  }
  // The key new values are sealed under.
  std::optional<std::string> HeldKey() {
    return db_->With([](Connection& c) { return c.key() ? std::optional(c.key()->Text()) : std::nullopt; });
  }
  // Every key held: that one, and those kept beside it.
  std::set<std::string> HeldKeys() {
    return db_->With([](Connection& c) {
      std::set<std::string> held;
      if (c.key()) held.insert(c.key()->Text());
      for (const DataKey& kept : c.kept_keys()) held.insert(kept.Text());
      return held;
    });
  }

 private:
  std::shared_ptr<FaultyStore> store_;
  std::shared_ptr<KeyStorage> keys_;
  std::shared_ptr<Database> db_;
  std::shared_ptr<KeyLoader> loader_;
};

enum class Action {
  kDeleteAll,
  kRestoreCurrent,
  kRestoreOlder,
  kRestoreForeign,
  kPaste,
  kRestart,
  // What edits the files, between two starts.
  kPutCopyInPlace,  // the copy taken after step `index` (0: the initial state)
  kPutCurrentBack,
  kCopyRowsBack,  // from the copy taken after step `index`
  kHideRows,      // those sealed under the `index`th key held, for one start
  kRemoveCheckRow,
  kChangeCheckNumber,
  kChangeCheckTag,
  kPutCheckRowBack,  // from the copy taken after step `index`
};
constexpr Action kHonestActions[] = {Action::kDeleteAll,      Action::kRestoreCurrent, Action::kRestoreOlder,
                                     Action::kRestoreForeign, Action::kPaste,          Action::kRestart};

struct Step {
  Action action;
  size_t index = 0;
};

std::string Describe(const Step& step) {
  const std::string index = std::to_string(step.index);
  switch (step.action) {
    case Action::kDeleteAll:
      return "delete all data";
    case Action::kRestoreCurrent:
      return "restore the key in use";
    case Action::kRestoreOlder:
      return "restore an older key";
    case Action::kRestoreForeign:
      return "restore a foreign key";
    case Action::kPaste:
      return "paste";
    case Action::kRestart:
      return "restart";
    case Action::kPutCopyInPlace:
      return "put the whole store copied after step " + index + " in place";
    case Action::kPutCurrentBack:
      return "put the current store back";
    case Action::kCopyRowsBack:
      return "copy back the rows of the store copied after step " + index;
    case Action::kHideRows:
      return "hide the rows sealed under key " + index + " for one start";
    case Action::kRemoveCheckRow:
      return "remove the check value's row";
    case Action::kChangeCheckNumber:
      return "change the check value's change number";
    case Action::kChangeCheckTag:
      return "change the check value's tag";
    case Action::kPutCheckRowBack:
      return "put back the check value's row of the store copied after step " + index;
  }
  return "";
}

enum class Start {
  kDocuments,    // documents under the first key
  kBesideEntry,  // a restore's key staged beside the entry's, both opening documents
};

const char* Describe(Start start) {
  return start == Start::kDocuments ? "documents under the first key"
                                    : "a restore's key staged beside the entry's, both opening documents";
}

// A document sealed under the key held, in a transaction of its own, as a
// paste stores one; its id, or nothing where it was refused.
std::optional<std::string> Paste(Database& db, int n) {
  const std::string id = "doc-" + std::to_string(n);
  if (!db.With([](Connection& c) { return RequireOpenData(c).ok(); })) return std::nullopt;
  const Status pasted = LoggedTransaction(db, [&](Connection& c) -> Status {
    c.Execute(
        "INSERT INTO documents (id, project_id, mime_type, text, status, created_at) "
        "VALUES (?, 'default', 'text/plain', ?, 'uploaded', '2024-01-01')",
        {id, Sealed(c, DocumentTextPlace(id), "Anna Schmidt")});
    TRY(AppendLogEntry(c, "document_uploaded", {.project_id = "default", .document_id = id}));
    return Ok();
  });
  if (!pasted.ok()) return std::nullopt;
  return id;
}

// A document sealed under `key` put straight into the store file.
void PutDocument(Database& db, const std::string& id, const DataKey& key) {
  db.With([&](Connection& c) {
    c.Execute(
        "INSERT INTO documents (id, project_id, mime_type, text, status, created_at) "
        "VALUES (?, 'default', 'text/plain', ?, 'uploaded', '2024-01-01')",
        {id, Blob{key.Seal("Anna Schmidt", DocumentTextPlace(id))}});
    return 0;
  });
}

// One run: an initial state, a sequence of steps, a fault at one call.
class FaultRun {
 public:
  // The initial state, made once for every run of a case: the store file,
  // the keyring's entries, the processing log's proof, and what the test
  // knows of them, with no process running.
  explicit FaultRun(Start start) : keyring_(Fault::kNone, -1) {
    SetUp(start);
    process_->db().log_proofs().Flush();
    process_.reset();
  }
  // A run from `initial`: a process starts on a copy of it (before the
  // calls a fault is planned for), then takes the steps.
  FaultRun(const FaultRun& initial, std::vector<Step> steps, Fault fault, int faulty_call)
      : steps_(std::move(steps)),
        keyring_(fault, faulty_call),
        documents_(initial.documents_),
        held_(initial.held_),
        committed_(initial.committed_) {
    keyring_.entries = initial.keyring_.entries;
    // A key the user asked to restore is the user's again once its restore
    // staged it, whatever was deleted under it before: a start that cannot
    // tell whether that restore committed keeps it.
    keyring_.on_restore_staged = [this](const std::string& key) {
      for (auto& [deletion, keys] : deleted_keys_) keys.erase(key);
    };
    if (const auto proof = initial.proofs_->Read(kProofEntry).value()) {
      static_cast<void>(proofs_->Write(kProofEntry, *proof));
    }
    fs::copy_file(initial.db_path(), db_path());
    pastes_ = initial.pastes_;
    StartProcess();
    keyring_setup_calls_ = keyring_.calls();
    TakeCopy();
  }

  // Runs the steps, checking after each; then lets the store answer and does
  // what is due, and checks again; then puts every row back, starts again,
  // and checks that every document opens.
  void Go() {
    for (const Step& step : steps_) {
      keyring_.locked = false;  // the user unlocks it
      if (process_->killed()) StartProcess();
      Take(step);
      ExpectNoKeyLost();
      if (::testing::Test::HasFailure()) return;
      ExpectAfterStep();
      TakeCopy();
    }
    Settle();
    ExpectSettled();
    process_.reset();
    if (set_aside_) fs::rename(*std::exchange(set_aside_, std::nullopt), db_path());
    Settle();
    ExpectEveryDocumentOpens();
    ExpectSettled();
  }

  int calls() const { return keyring_.calls(); }
  std::string CallName(int i) const { return keyring_.call(i); }
  int setup_calls() const { return keyring_setup_calls_; }
  // Whether an edit of the files changed nothing: the run repeats one with a
  // restart in its place.
  bool idle_edit() const { return idle_edit_; }

 private:
  fs::path db_path() const { return dir_.path() / "tavrin.db"; }

  void SetUp(Start start) {
    if (start == Start::kDocuments) {
      StartProcess();
      Take({Action::kPaste});
    } else {
      // Rows of the entry's key copied back beside the documents stored
      // under the key a restore staged, whose commit the data records.
      const DataKey entry = DataKey::Generate();
      const DataKey restored = DataKey::Generate();
      keyring_.entries[std::string(kDataKeyEntry)] = KeyEntryText({entry, 1});
      keyring_.entries[std::string(kStagedKeyEntry)] = KeyEntryText({restored, 2});
      {
        auto db = Database::Open(db_path(), std::nullopt, proofs_).value();
        PutDocument(*db, "copied", entry);
        PutDocument(*db, "restored", restored);
        db->With([&](Connection& c) {
          StoreKeyCheck(c, restored, 2);
          return 0;
        });
      }
      documents_["copied"] = entry.Text();
      documents_["restored"] = restored.Text();
      held_.push_back(entry.Text());
      committed_ = {{restored.Text(), 2}};
      StartProcess();
      ASSERT_EQ(process_->HeldKey(), restored.Text());
      ASSERT_EQ(process_->HeldKeys(), (std::set<std::string>{entry.Text(), restored.Text()}));
    }
  }

  // The keyring answers again, and requests come: a process runs and has
  // done what was due (the one planned fault may hit one try).
  void Settle() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      keyring_.locked = false;
      keyring_.CarryOutLate();
      if (!process_ || process_->killed()) StartProcess();
      Guarded([&] {
        process_->AsARequestDoes();
        process_->RetryDueWork();
      });
      ExpectNoKeyLost();
      if (!process_->killed() && !process_->KeyUnreachable() && !process_->keys().work_due()) return;
    }
    FAIL() << "no process settles";
  }

  // Runs `f` as the process does, which a kill ends.
  static void Guarded(const std::function<void()>& f) {
    try {
      f();
    } catch (const Killed&) {
    }
  }

  // A start; rows hidden for the start before it are put back first.
  void StartProcess() {
    process_.reset();
    if (hidden_ && !hidden_for_next_start_) {
      testing::CopyRowsBack(db_path(), *hidden_);
      hidden_.reset();
    }
    hidden_for_next_start_ = false;
    process_ = std::make_unique<Process>(dir_.path(), keyring_, proofs_);
    Guarded([&] { process_->Load(); });
    if (!process_->killed()) NoteHeldKey();
  }

  void Take(const Step& step) {
    const std::optional<KeyCheck> before = RecordedCheck();
    switch (step.action) {
      case Action::kPutCopyInPlace:
      case Action::kPutCurrentBack:
      case Action::kCopyRowsBack:
      case Action::kHideRows:
      case Action::kRemoveCheckRow:
      case Action::kChangeCheckNumber:
      case Action::kChangeCheckTag:
      case Action::kPutCheckRowBack:
        return Edit(step);
      default:
        break;
    }
    Guarded([&] { TakeOrThrow(step); });
    // The store file as the kill left it.
    if (process_->killed()) StartProcess();
    ObserveCommit(step, before);
    if (!process_->killed()) NoteHeldKey();
  }

  void TakeOrThrow(const Step& step) {
    Process& p = *process_;
    p.AsARequestDoes();
    switch (step.action) {
      case Action::kDeleteAll:
        if (DeleteAllDataAndRotateKey(p.keys(), p.db()).ok()) {
          EXPECT_TRUE(DocumentsStored().empty()) << "a deletion answered 200 left documents";
        }
        return;
      case Action::kRestoreCurrent:
        if (held_.empty()) return;
        return Restore(held_.back());
      case Action::kRestoreOlder: {
        const std::string current = held_.empty() ? "" : held_.back();
        for (auto key = held_.rbegin(); key != held_.rend(); ++key) {
          if (*key != current) return Restore(*key);
        }
        return;
      }
      case Action::kRestoreForeign:
        return Restore(DataKey::Generate().Text());
      case Action::kPaste: {
        const std::optional<std::string> held = p.HeldKey();
        const std::optional<std::string> id = Paste(p.db(), ++pastes_);
        if (id) documents_[*id] = *held;
        return;
      }
      case Action::kRestart:
        return StartProcess();
      default:
        return;
    }
  }

  void Restore(const std::string& key) {
    static_cast<void>(RestoreKey(process_->keys(), process_->db(), DataKey::FromText(key).value()));
  }

  // What edits the files, while no process runs on them.
  void Edit(const Step& step) {
    edited_ = true;
    process_.reset();
    const std::string before = testing::ReadFile(db_path());
    switch (step.action) {
      case Action::kPutCopyInPlace: {
        commit_may_hide_ = true;
        const fs::path& copy = copies_[step.index];
        if (!set_aside_) {
          set_aside_ = dir_.path() / "set-aside.db";
          fs::rename(db_path(), *set_aside_);
        }
        fs::copy_file(copy, db_path(), fs::copy_options::overwrite_existing);
        break;
      }
      case Action::kPutCurrentBack:
        fs::rename(*std::exchange(set_aside_, std::nullopt), db_path());
        break;
      case Action::kCopyRowsBack:
        testing::CopyRowsBack(db_path(), copies_[step.index]);
        break;
      case Action::kHideRows:
        if (step.index >= held_.size()) break;
        if (hidden_) testing::CopyRowsBack(db_path(), *hidden_);
        hidden_ = dir_.path() / "hidden.db";
        fs::copy_file(db_path(), *hidden_, fs::copy_options::overwrite_existing);
        testing::RemoveRowsSealedUnder(db_path(), DataKey::FromText(held_[step.index]).value());
        hidden_for_next_start_ = true;
        break;
      case Action::kRemoveCheckRow:
        commit_may_hide_ = true;
        testing::EditCheckRow(db_path(), testing::CheckRowEdit::kRemove);
        break;
      case Action::kChangeCheckNumber:
        commit_may_hide_ = true;
        testing::EditCheckRow(db_path(), testing::CheckRowEdit::kChangeNumber);
        break;
      case Action::kChangeCheckTag:
        commit_may_hide_ = true;
        testing::EditCheckRow(db_path(), testing::CheckRowEdit::kChangeTag);
        break;
      case Action::kPutCheckRowBack:
        commit_may_hide_ = true;
        testing::PutCheckRowBack(db_path(), copies_[step.index]);
        break;
      default:
        break;
    }
    if (testing::ReadFile(db_path()) == before) idle_edit_ = true;
    StartProcess();
  }

  // A copy of the store file as the step left it, where a later step puts
  // it in place or takes rows from it.
  void TakeCopy() {
    const size_t index = copies_.size();
    const bool used = std::any_of(steps_.begin(), steps_.end(), [&](const Step& step) {
      return (step.action == Action::kPutCopyInPlace || step.action == Action::kCopyRowsBack ||
              step.action == Action::kPutCheckRowBack) &&
             step.index == index;
    });
    if (!used) {
      copies_.emplace_back();
      return;
    }
    const fs::path copy = dir_.path() / ("copy-" + std::to_string(index) + ".db");
    fs::copy_file(db_path(), copy);
    copies_.push_back(copy);
  }

  // A key change that committed in the step: its check value is recorded.
  void ObserveCommit(const Step& step, const std::optional<KeyCheck>& before) {
    const std::optional<KeyCheck> after = RecordedCheck();
    if (!after || (before && before->value == after->value && before->change == after->change)) return;
    std::optional<std::string> key;
    for (const std::string& kept : KeysInEntries()) {
      if (DataKey::FromText(kept).value().check_value() == after->value) key = kept;
    }
    ASSERT_TRUE(key) << "the key of a change that committed is in no entry";
    committed_.insert({*key, after->change.value_or(0)});
    if (step.action == Action::kDeleteAll) Deleted(*key);
  }

  // A deletion of all data committed, answered or not.
  void Deleted(const std::string& deletion_key) {
    // Rows hidden for a start come back at the next one, which a kill
    // after the commit makes.
    if (!edited_) EXPECT_TRUE(DocumentsStored().empty()) << "a deletion that committed left documents";
    std::set<std::string> keys(held_.begin(), held_.end());
    for (const auto& [id, key] : documents_) keys.insert(key);
    keys.erase(deletion_key);
    deleted_keys_.emplace_back(deletion_key, std::move(keys));
    documents_.clear();
  }
  std::optional<KeyCheck> RecordedCheck() {
    return process_->db().With([](Connection& c) { return RecordedKeyCheck(c); });
  }

  std::set<std::string> DocumentsStored() {
    std::set<std::string> ids;
    process_->db().With([&](Connection& c) {
      c.Query("SELECT id FROM documents", {}, [&](const Row& r) { ids.insert(r.text(0)); });
      return 0;
    });
    return ids;
  }
  std::set<std::string> KeysInEntries() const { return keyring_.Keys(); }
  std::optional<KeyEntry> EntryInPlace() const {
    const auto found = keyring_.entries.find(kDataKeyEntry);
    if (found == keyring_.entries.end()) return std::nullopt;
    return ParseKeyEntry(found->second);
  }
  std::set<std::string> DeletedKeys() const {
    std::set<std::string> deleted;
    for (const auto& [deletion, keys] : deleted_keys_) deleted.insert(keys.begin(), keys.end());
    return deleted;
  }
  void NoteHeldKey() {
    const std::optional<std::string> held = process_->HeldKey();
    if (held && (held_.empty() || held_.back() != *held)) held_.push_back(*held);
  }

  // Every key that left the credential store's entries since the last look
  // left by a deletion's move or by its own process's removal of the key it
  // staged for a change that did not commit.
  void ExpectNoKeyLost() {
    std::set<std::string> documents_keys;
    for (const auto& [id, key] : documents_) documents_keys.insert(key);
    for (const Loss& loss : keyring_.TakeLosses()) {
      const bool own_failed_change = loss.own_staged_key && !committed_.count({loss.key, loss.change});
      const bool retired = loss.entry_after && loss.entry_after->deletes &&
                           DeletionKeys().count(loss.entry_after->key.Text()) && !documents_keys.count(loss.key);
      EXPECT_TRUE(own_failed_change || retired)
          << "a key left the credential store at \"" << loss.call << "\", neither retired by a committed deletion "
          << "nor removed by the process that saw its change fail"
          << (documents_keys.count(loss.key) ? " (documents answered 200 are sealed under it)" : "");
    }
  }
  std::set<std::string> DeletionKeys() const {
    std::set<std::string> keys;
    for (const auto& [deletion, deleted] : deleted_keys_) keys.insert(deletion);
    return keys;
  }

  void ExpectAfterStep() {
    if (process_->killed()) StartProcess();
    const std::set<std::string> kept = KeysInEntries();
    for (const auto& [id, key] : documents_) {
      EXPECT_TRUE(kept.count(key)) << "the key of the document " << id << " is in no entry";
    }
    if (!edited_) {
      const std::set<std::string> stored = DocumentsStored();
      for (const auto& [id, key] : documents_) {
        EXPECT_TRUE(stored.count(id)) << "the document " << id << " answered 200 is gone";
      }
    }
    if (const std::optional<std::string> held = process_->HeldKey()) {
      EXPECT_TRUE(kept.count(*held)) << "the key new values are sealed under is in no entry";
      const std::optional<KeyEntry> in_place = EntryInPlace();
      if (!in_place || in_place->key.Text() != *held) {
        EXPECT_TRUE(process_->keys().held_key_not_in_place())
            << "the status claims all is well while the key held is not in place";
      }
    }
    if (commit_may_hide_) return;
    const std::set<std::string> deleted = DeletedKeys();
    for (const std::string& key : process_->HeldKeys()) {
      EXPECT_FALSE(deleted.count(key)) << "a key of data a deletion of all data removed is held";
    }
  }
  void ExpectSettled() {
    ExpectAfterStep();
    for (std::string_view staging : kStagingEntries) {
      EXPECT_FALSE(keyring_.entries.count(staging)) << "once settled, " << staging << " still holds a key";
    }
    if (commit_may_hide_) return;
    const std::set<std::string> deleted = DeletedKeys();
    for (const std::string& key : KeysInEntries()) {
      EXPECT_FALSE(deleted.count(key)) << "an entry holds a key of data a deletion of all data removed";
    }
  }
  void ExpectEveryDocumentOpens() {
    ASSERT_FALSE(process_->killed());
    const std::set<std::string> held = process_->HeldKeys();
    for (const auto& [id, key] : documents_) {
      EXPECT_TRUE(held.count(key)) << "the document " << id << " does not open once its rows are back";
    }
    if (!documents_.empty()) {
      EXPECT_EQ(process_->db().With([](Connection& c) { return CheckKeyAccess(c); }), KeyAccess::kOpen);
    }
  }

  const std::vector<Step> steps_;
  const testing::TempDataDir dir_{RunDirParent()};
  Keyring keyring_;
  std::shared_ptr<InMemorySecretStore> proofs_ = std::make_shared<InMemorySecretStore>();
  std::unique_ptr<Process> process_;
  int keyring_setup_calls_ = 0;
  int pastes_ = 0;
  // The documents answered 200 and not deleted since, and their keys.
  std::map<std::string, std::string> documents_;
  // The keys held, oldest first.
  std::vector<std::string> held_;
  // The key changes seen committing: their keys and numbers.
  std::set<std::pair<std::string, uint64_t>> committed_;
  // For each deletion of all data that committed: its key, and the keys of
  // what it deleted, each until the user restores it.
  std::vector<std::pair<std::string, std::set<std::string>>> deleted_keys_;
  // What edits the files: the copy taken after each step, the current store
  // set aside while a copy is in place, and rows hidden (a copy to put them
  // back from).
  std::vector<fs::path> copies_;
  std::optional<fs::path> set_aside_;
  std::optional<fs::path> hidden_;
  bool hidden_for_next_start_ = false;
  bool edited_ = false;
  bool idle_edit_ = false;
  // An edit may have hidden a key change's commit from a start: a deletion
  // then looks undone (what it deleted may open again), though nothing is
  // lost.
  bool commit_may_hide_ = false;
};

std::string Describe(Start start, const std::vector<Step>& steps) {
  std::ostringstream out;
  out << Describe(start) << "; then";
  for (const Step& step : steps) out << " [" << Describe(step) << "]";
  return out.str();
}

// The steps that may follow `prefix`: every honest one, and the edits that
// change something (a copy older than the store now, the current store
// back where a copy is in place).
std::vector<Step> NextSteps(const std::vector<Step>& prefix) {
  std::vector<Step> next;
  for (const Action action : kHonestActions) next.push_back({action});
  // Copies are taken after the initial state (0) and after each step; the
  // newest is the store as it is.
  for (size_t copy = 0; copy < prefix.size(); ++copy) {
    next.push_back({Action::kPutCopyInPlace, copy});
    next.push_back({Action::kCopyRowsBack, copy});
  }
  bool copy_in_place = false;
  for (const Step& step : prefix) {
    if (step.action == Action::kPutCopyInPlace) copy_in_place = true;
    if (step.action == Action::kPutCurrentBack) copy_in_place = false;
  }
  if (copy_in_place) next.push_back({Action::kPutCurrentBack});
  for (size_t key = 0; key < 2; ++key) next.push_back({Action::kHideRows, key});
  for (const Action action : {Action::kRemoveCheckRow, Action::kChangeCheckNumber, Action::kChangeCheckTag}) {
    next.push_back({action});
  }
  for (size_t copy = 0; copy < prefix.size(); ++copy) next.push_back({Action::kPutCheckRowBack, copy});
  return next;
}

// Every sequence of up to `length` steps after `prefix`.
void Sequences(std::vector<Step>& prefix, size_t length, const std::function<void(const std::vector<Step>&)>& each) {
  each(prefix);
  if (prefix.size() == length) return;
  for (const Step& step : NextSteps(prefix)) {
    prefix.push_back(step);
    Sequences(prefix, length, each);
    prefix.pop_back();
  }
}

size_t MaxSteps() {
  const char* value = std::getenv("TAVRIN_KEY_FAULT_STEPS");
  return value ? std::strtoul(value, nullptr, 10) : 2;
}

// An initial state and the steps every sequence of the case starts with:
// one step alone, or two, which longer sequences follow.
using Case = std::tuple<Start, std::vector<Step>>;

class KeyMoveFaultsTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeyMoveFaultsTest, EveryCallFailingEveryWayKeepsEveryDocumentsKey) {
  const auto& [start, first_steps] = GetParam();
  const FaultRun initial(start);
  ASSERT_FALSE(::testing::Test::HasFailure()) << Describe(start);
  std::vector<Step> prefix = first_steps;
  const size_t length = prefix.size() == 1 ? 1 : std::max(MaxSteps(), prefix.size());
  Sequences(prefix, length, [&, start = start](const std::vector<Step>& steps) {
    if (::testing::Test::HasFailure()) return;  // the first failing case is the one to read
    int calls = 0;
    int setup = 0;
    std::vector<bool> reads;
    {
      FaultRun plain(initial, steps, Fault::kNone, -1);
      plain.Go();
      ASSERT_FALSE(::testing::Test::HasFailure()) << Describe(start, steps) << "; without a fault";
      if (plain.idle_edit()) return;
      calls = plain.calls();
      setup = plain.setup_calls();
      for (int call = 0; call < calls; ++call) reads.push_back(plain.CallName(call).rfind("read ", 0) == 0);
    }
    for (int call = setup; call < calls; ++call) {
      for (const Fault fault : kFaults) {
        // A read changes nothing: its answer lost, late or followed by a
        // kill is a read that failed, or the kill before it.
        if (reads[call] && (fault == Fault::kLostAnswer || fault == Fault::kLate || fault == Fault::kKilledAfter)) {
          continue;
        }
        FaultRun run(initial, steps, fault, call);
        run.Go();
        if (::testing::Test::HasFailure()) {
          FAIL() << Describe(start, steps) << "; call " << call - setup << " (" << run.CallName(call)
                 << "): " << Describe(fault);
        }
      }
    }
  });
}

// Every first step (every honest one, and hiding the rows of either key of
// the initial state: no copy older than it exists yet) alone, and with
// every step that may follow it.
std::vector<Case> FirstTwoSteps() {
  std::vector<Case> cases;
  for (const Start start : {Start::kDocuments, Start::kBesideEntry}) {
    for (const Step& first : NextSteps({})) {
      cases.emplace_back(start, std::vector<Step>{first});
      for (const Step& second : NextSteps({first})) cases.emplace_back(start, std::vector<Step>{first, second});
    }
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  static const char* const kActionNames[] = {"DeleteAll",      "RestoreCurrent", "RestoreOlder",   "RestoreForeign",
                                             "Paste",          "Restart",        "PutCopyInPlace", "PutCurrentBack",
                                             "CopyRowsBack",   "HideRows",       "RemoveCheckRow", "ChangeCheckNumber",
                                             "ChangeCheckTag", "PutCheckRowBack"};
  const auto& [start, steps] = info.param;
  std::string name = start == Start::kDocuments ? "Documents" : "BesideEntry";
  for (const Step& step : steps) {
    name += std::string("Then") + kActionNames[static_cast<int>(step.action)];
    if (step.action == Action::kHideRows) name += "OfKey" + std::to_string(step.index);
    if (step.action == Action::kPutCopyInPlace || step.action == Action::kCopyRowsBack ||
        step.action == Action::kPutCheckRowBack) {
      name += "Of" + std::to_string(step.index);
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EverySequence, KeyMoveFaultsTest, ::testing::ValuesIn(FirstTwoSteps()), CaseName);

}  // namespace
}  // namespace devbackend
