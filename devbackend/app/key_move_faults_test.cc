// The database key against a fault at every call of the credential store,
// exhaustively over a small scope, in memory: every sequence of up to a few
// steps of honest use (the deletion of all data, a restore of the key in
// use, of an older or of a foreign key, a paste, a restart), run once
// without a fault to count its calls, then once for each call and each way
// the call can go wrong:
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
// What must hold:
// - after every step, the key each document answered 200 is sealed under
//   is in an entry of the credential store, and only a deletion of all data
//   removes a document;
// - once the credential store answers again and what was due is done, no
//   entry holds a key of data that a deletion of all data deleted while the
//   entry holds that deletion's key;
// - after a restart, the key held opens every such document.
//
// A failing case prints its initial state, its steps and its fault.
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

namespace devbackend {
namespace {

namespace fs = std::filesystem;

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

// The keyring's entries, which outlive every process, and the one call
// whose fault is planned.
class Keyring {
 public:
  Keyring(Fault fault, int faulty_call) : fault_(fault), faulty_call_(faulty_call) {}

  std::map<std::string, std::string, std::less<>> entries;
  bool locked = false;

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
};

// The end of a process that is killed: thrown by the call it was making,
// it ends whatever the process was doing. No call of the credential store
// is made inside a database transaction, so nothing commits after it.
struct Killed {};

// One process's way to the keyring: the planned fault at its call, and the
// kill, after which none of its calls reaches the store.
class FaultyStore : public SecretStore {
 public:
  explicit FaultyStore(Keyring& keyring) : keyring_(keyring) {}

  // Each call's effect reaches the keyring alone: a late one may be carried
  // out once this process is gone.
  ErrorOr<std::optional<std::string>> Read(std::string_view name) override {
    return Call<std::optional<std::string>>("read " + std::string(name),
                                            [k = &keyring_, entry = std::string(name)] {
                                              auto found = k->entries.find(entry);
                                              if (found == k->entries.end()) return std::optional<std::string>();
                                              return std::optional(found->second);
                                            });
  }
  Status Write(std::string_view name, std::string_view secret) override {
    return Call<std::monostate>("write " + std::string(name),
                                [k = &keyring_, entry = std::string(name), text = std::string(secret)] {
                                  k->entries[entry] = text;
                                  return std::monostate{};
                                });
  }
  Status Remove(std::string_view name) override {
    return Call<std::monostate>("remove " + std::string(name), [k = &keyring_, entry = std::string(name)] {
      k->entries.erase(entry);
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
    if (db_->With([](Connection& c) { return c.key_unreachable(); })) loader_->Load();
  }
  // What the requests that come do in the background, at some moment: a
  // move that is due is made. A key change may come before it (which then
  // makes it first) or after it; here it comes only once the steps are
  // done, so that every change meets the move due before it.
  void RetryDueMove() {
    if (!keys_->move_due()) return;
    const auto turn = keys_->TakeTurn();
    static_cast<void>(keys_->FinishMove());
  }
  std::optional<std::string> HeldKey() {
    return db_->With([](Connection& c) { return c.key() ? std::optional(c.key()->Text()) : std::nullopt; });
  }

 private:
  std::shared_ptr<FaultyStore> store_;
  std::shared_ptr<KeyStorage> keys_;
  std::shared_ptr<Database> db_;
  std::shared_ptr<KeyLoader> loader_;
};

enum class Step { kDeleteAll, kRestoreCurrent, kRestoreOlder, kRestoreForeign, kPaste, kRestart };
constexpr Step kSteps[] = {Step::kDeleteAll, Step::kRestoreCurrent, Step::kRestoreOlder,
                           Step::kRestoreForeign, Step::kPaste, Step::kRestart};

const char* Describe(Step step) {
  switch (step) {
    case Step::kDeleteAll:
      return "delete all data";
    case Step::kRestoreCurrent:
      return "restore the key in use";
    case Step::kRestoreOlder:
      return "restore an older key";
    case Step::kRestoreForeign:
      return "restore a foreign key";
    case Step::kPaste:
      return "paste";
    case Step::kRestart:
      return "restart";
  }
  return "";
}

enum class Start {
  kDocuments,    // documents under the first key
  kBesideEntry,  // a restore's key held beside the entry's, both opening stored values
};

const char* Describe(Start start) {
  return start == Start::kDocuments ? "documents under the first key"
                                    : "a restore's key held beside the entry's, both opening documents";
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
  FaultRun(Start start, std::vector<Step> steps, Fault fault, int faulty_call)
      : steps_(std::move(steps)), keyring_(fault, faulty_call) {
    SetUp(start);
  }

  // Runs the steps, checking after each; then lets the store answer, makes
  // what is due, restarts, and checks again.
  void Go() {
    for (const Step step : steps_) {
      keyring_.locked = false;  // the user unlocks it
      if (process_->killed()) StartProcess();
      Take(step);
      if (::testing::Test::HasFailure()) return;
      ExpectEveryDocumentKept();
    }
    Settle();
    ExpectNoKeyOfDeletedData();
    process_.reset();
    Settle();
    ExpectEveryDocumentOpens();
    ExpectNoKeyOfDeletedData();
  }

  int calls() const { return keyring_.calls(); }
  std::string CallName(int i) const { return keyring_.call(i); }

 private:
  void SetUp(Start start) {
    // The initial state is made the same way in every run, before the
    // calls a fault is planned for.
    auto proofs = proofs_;
    if (start == Start::kDocuments) {
      StartProcess();
      Take(Step::kPaste);
    } else {
      // Rows of the entry's key copied back beside the documents stored
      // under the key a restore staged.
      const DataKey entry = DataKey::Generate();
      const DataKey restored = DataKey::Generate();
      keyring_.entries[std::string(kDataKeyEntry)] = KeyEntryText({entry, 1});
      keyring_.entries[std::string(kStagedKeyEntry)] = KeyEntryText({restored, 2});
      {
        auto db = Database::Open(dir_.path() / "tavrin.db", std::nullopt, proofs).value();
        PutDocument(*db, "copied", entry);
        PutDocument(*db, "restored", restored);
        db->With([&](Connection& c) {
          StoreKeyCheck(c, restored);
          return 0;
        });
      }
      documents_["restored"] = restored.Text();
      held_.push_back(entry.Text());
      StartProcess();
      ASSERT_EQ(process_->HeldKey(), restored.Text());
      ASSERT_TRUE(process_->keys().held_key_not_in_place());
    }
    NoteHeldKey();
    keyring_setup_calls_ = keyring_.calls();
  }

  // The keyring answers again, and requests come: a process runs and has
  // made what was due.
  void Settle() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      keyring_.locked = false;
      keyring_.CarryOutLate();
      if (!process_ || process_->killed()) StartProcess();
      Guarded([&] {
        process_->AsARequestDoes();
        process_->RetryDueMove();
      });
      if (!process_->killed()) return;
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

  void StartProcess() {
    process_.reset();
    process_ = std::make_unique<Process>(dir_.path(), keyring_, proofs_);
    Guarded([&] { process_->Load(); });
    if (!process_->killed()) NoteHeldKey();
  }

  void Take(Step step) {
    if (step == Step::kDeleteAll) {
      const std::optional<std::string> check_before = RecordedCheck();
      Guarded([&] { TakeOrThrow(step); });
      // The store file as the kill left it.
      if (process_->killed()) StartProcess();
      if (RecordedCheck() != check_before) Deleted();
    } else {
      Guarded([&] { TakeOrThrow(step); });
    }
    if (!process_->killed()) NoteHeldKey();
  }

  void TakeOrThrow(Step step) {
    Process& p = *process_;
    p.AsARequestDoes();
    switch (step) {
      case Step::kDeleteAll:
        if (DeleteAllDataAndRotateKey(p.keys(), p.db()).ok()) {
          EXPECT_TRUE(DocumentsStored().empty()) << "a deletion answered 200 left documents";
        }
        return;
      case Step::kRestoreCurrent:
        if (held_.empty()) return;
        return Restore(DataKey::FromText(held_.back()).value());
      case Step::kRestoreOlder: {
        const std::string current = held_.empty() ? "" : held_.back();
        for (auto key = held_.rbegin(); key != held_.rend(); ++key) {
          if (*key != current) return Restore(DataKey::FromText(*key).value());
        }
        return;
      }
      case Step::kRestoreForeign:
        return Restore(DataKey::Generate());
      case Step::kPaste: {
        const std::optional<std::string> held = p.HeldKey();
        const std::optional<std::string> id = Paste(p.db(), ++pastes_);
        if (id) documents_[*id] = *held;
        return;
      }
      case Step::kRestart:
        return StartProcess();
    }
  }

  void Restore(const DataKey& key) {
    // A key the user restores is the user's again, whatever was deleted
    // under it before.
    for (auto& [deletion, keys] : deleted_keys_) keys.erase(key.Text());
    static_cast<void>(RestoreKey(process_->keys(), process_->db(), key));
  }

  // A deletion of all data committed, answered or not: the check value
  // names its new key, which an entry must keep.
  void Deleted() {
    EXPECT_TRUE(DocumentsStored().empty()) << "a deletion that committed left documents";
    const std::optional<std::string> check = RecordedCheck();
    std::optional<std::string> deletion_key;
    for (const std::string& key : KeysInEntries()) {
      if (DataKey::FromText(key).value().check_value() == check) deletion_key = key;
    }
    ASSERT_TRUE(deletion_key) << "the key of a deletion that committed is in no entry";
    std::set<std::string> keys(held_.begin(), held_.end());
    for (const auto& [id, key] : documents_) keys.insert(key);
    keys.erase(*deletion_key);
    deleted_keys_.emplace_back(*deletion_key, std::move(keys));
    documents_.clear();
  }
  std::optional<std::string> RecordedCheck() {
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
  std::set<std::string> KeysInEntries() const {
    std::set<std::string> keys;
    for (const auto& [name, text] : keyring_.entries) {
      if (const auto entry = ParseKeyEntry(text)) keys.insert(entry->key.Text());
    }
    return keys;
  }
  std::optional<std::string> KeyInPlace() const {
    const auto found = keyring_.entries.find(kDataKeyEntry);
    if (found == keyring_.entries.end()) return std::nullopt;
    const auto entry = ParseKeyEntry(found->second);
    return entry ? std::optional(entry->key.Text()) : std::nullopt;
  }
  void NoteHeldKey() {
    const std::optional<std::string> held = process_->HeldKey();
    if (held && (held_.empty() || held_.back() != *held)) held_.push_back(*held);
  }

  void ExpectEveryDocumentKept() {
    if (process_->killed()) StartProcess();
    const std::set<std::string> stored = DocumentsStored();
    const std::set<std::string> kept = KeysInEntries();
    for (const auto& [id, key] : documents_) {
      EXPECT_TRUE(stored.count(id)) << "the document " << id << " answered 200 is gone";
      EXPECT_TRUE(kept.count(key)) << "the key of the document " << id << " is in no entry";
    }
  }
  void ExpectNoKeyOfDeletedData() {
    if (deleted_keys_.empty()) return;
    const auto& [deletion_key, keys] = deleted_keys_.back();
    if (KeyInPlace() != deletion_key) return;
    for (const std::string& key : KeysInEntries()) {
      EXPECT_FALSE(keys.count(key)) << "an entry holds a key of data deleted by the deletion whose key is in place";
    }
  }
  void ExpectEveryDocumentOpens() {
    ASSERT_FALSE(process_->killed());
    const std::optional<std::string> held = process_->HeldKey();
    for (const auto& [id, key] : documents_) {
      EXPECT_EQ(held, key) << "the document " << id << " does not open under the key held after a restart";
    }
    if (!documents_.empty()) {
      EXPECT_EQ(process_->db().With([](Connection& c) { return CheckKeyAccess(c); }), KeyAccess::kOpen);
    }
  }

  const std::vector<Step> steps_;
  const testing::TempDataDir dir_{RunDirParent()};
  Keyring keyring_;
  std::shared_ptr<SecretStore> proofs_ = std::make_shared<InMemorySecretStore>();
  std::unique_ptr<Process> process_;
  int keyring_setup_calls_ = 0;
  int pastes_ = 0;
  // The documents answered 200 and not deleted since, and their keys.
  std::map<std::string, std::string> documents_;
  // The keys held, oldest first.
  std::vector<std::string> held_;
  // For each deletion of all data that committed: its key, and the keys of
  // what it deleted.
  std::vector<std::pair<std::string, std::set<std::string>>> deleted_keys_;

 public:
  int setup_calls() const { return keyring_setup_calls_; }
};

std::string Describe(Start start, const std::vector<Step>& steps) {
  std::ostringstream out;
  out << Describe(start) << "; then";
  for (const Step step : steps) out << " [" << Describe(step) << "]";
  return out.str();
}

// Every sequence of up to `length` steps after `first`.
void Sequences(std::vector<Step>& prefix, size_t length, const std::function<void(const std::vector<Step>&)>& each) {
  each(prefix);
  if (prefix.size() == length) return;
  for (const Step step : kSteps) {
    prefix.push_back(step);
    Sequences(prefix, length, each);
    prefix.pop_back();
  }
}

size_t MaxSteps() {
  const char* value = std::getenv("TAVRIN_KEY_FAULT_STEPS");
  return value ? std::strtoul(value, nullptr, 10) : 2;
}

class KeyMoveFaultsTest : public ::testing::TestWithParam<std::tuple<Start, Step>> {};

TEST_P(KeyMoveFaultsTest, EveryCallFailingEveryWayKeepsEveryDocumentsKey) {
  const auto [start, first] = GetParam();
  std::vector<Step> prefix{first};
  Sequences(prefix, MaxSteps(), [&, start = start](const std::vector<Step>& steps) {
    if (::testing::Test::HasFailure()) return;  // the first failing case is the one to read
    int calls = 0;
    int setup = 0;
    {
      FaultRun plain(start, steps, Fault::kNone, -1);
      plain.Go();
      ASSERT_FALSE(::testing::Test::HasFailure()) << Describe(start, steps) << "; without a fault";
      calls = plain.calls();
      setup = plain.setup_calls();
    }
    for (int call = setup; call < calls; ++call) {
      for (const Fault fault : kFaults) {
        FaultRun run(start, steps, fault, call);
        run.Go();
        if (::testing::Test::HasFailure()) {
          FAIL() << Describe(start, steps) << "; call " << call - setup << " (" << run.CallName(call)
                 << "): " << Describe(fault);
        }
      }
    }
  });
}

using Case = std::tuple<Start, Step>;

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  static const char* const kStepNames[] = {"DeleteAll",      "RestoreCurrent", "RestoreOlder",
                                            "RestoreForeign", "Paste",          "Restart"};
  return std::string(std::get<0>(info.param) == Start::kDocuments ? "Documents" : "BesideEntry") + "Then" +
         kStepNames[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(EverySequence, KeyMoveFaultsTest,
                         ::testing::Combine(::testing::Values(Start::kDocuments, Start::kBesideEntry),
                                            ::testing::ValuesIn(kSteps)),
                         CaseName);

}  // namespace
}  // namespace devbackend
