// Where this process keeps its database key: entries of the system credential
// store for this data directory. No file of the data directory holds the
// key, so a copy of the folder (a backup, a sync, the move to a new machine)
// carries the data without it.
//
// The entries:
// - "database-key": the key in place.
// - "database-key-next" and "database-key-next-2": a key staged by a key
//   change (a key restore, or the deletion of all data) before its database
//   change commits. The second is used only where the first holds a key the
//   stored data needs (app/key_choice.h).
// Each holds the key's text form, a line break and "change <n>", the number
// of the key change that put it there, with " deletes" after it where that
// change is a deletion of all data. The entries of earlier versions hold the
// key's text alone: such an entry counts as change 0, and such a staged key
// as the change after the entry's.
//
// Key moves. Every key change gets a number higher than any the store holds
// or this process used, and its key is staged before its commit, so a stop at
// any moment leaves the next start a key for whatever committed, and no
// commit can make a key the data's key that no entry keeps. After the commit
// the key is moved into place: written to "database-key", read back, and only
// then the staging entries it retires removed. A change retires every staging
// entry (it is the newest change, so each holds a copy of its key, a key of
// an earlier change, or one of a change that never committed); the start,
// finishing a change that committed before a stop, retires the entries of
// that change and of every earlier one, and keeps those of later ones
// (app/key_choice.h).
//
// The rule, which keeps the entry from going back to an older key: a move
// belongs to one change, and only the move of the newest change this process
// committed or took up is ever made. A committed change replaces the move
// that is due, so a move of an earlier change is dropped, never written,
// whatever the store answered to any call before (failed, answered late,
// took effect but lost its answer, locked right after). Moves are made under
// the turn (TakeTurn), one call at a time, and the store carries out the
// calls it receives in the order it received them: a call that timed out
// takes effect, if at all, before the next one.
//
// A key of an earlier change than the entry's, left in a staging entry (its
// removal failed, or the process stopped before it), is retired: it is never
// held, moved in or handed out again, whatever the data directory holds.
//
// Earlier versions kept the key in the owner-only file "database.key" in the
// data directory. It is moved in (written, read back, and only then the file
// removed) only where the store holds no entry for this directory; anywhere
// else the file stays where it is, as it may be the only copy of some key.
//
// Everything here that calls the credential store does so never while the
// database lock is held.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_or.h"
#include "security/data_key.h"
#include "security/key_file.h"
#include "security/secret_store.h"

namespace devbackend {

inline constexpr std::string_view kDataKeyEntry = "database-key";
inline constexpr std::string_view kStagedKeyEntry = "database-key-next";
inline constexpr std::string_view kSecondStagedKeyEntry = "database-key-next-2";
inline constexpr std::array<std::string_view, 2> kStagingEntries = {kStagedKeyEntry, kSecondStagedKeyEntry};

// A key the credential store keeps, with the key change it belongs to.
struct KeptKey {
  DataKey key;
  uint64_t change = 0;
  bool deletes = false;  // the change is a deletion of all data
};

// An entry's text as this version writes it.
std::string KeyEntryText(const KeptKey& kept);
// What an entry's text holds: the key, and the number of its change where
// the entry names one (an entry of an earlier version does not). Nullopt
// where the text holds no key.
struct KeyEntry {
  DataKey key;
  std::optional<uint64_t> change;
  bool deletes = false;
};
std::optional<KeyEntry> ParseKeyEntry(std::string_view text);

// A staging entry that holds a key.
struct StagedKey {
  std::string_view entry;
  KeptKey kept;
};

// What the credential store holds for this data directory's key.
struct StoredKeys {
  bool entry = false;            // whether there is a "database-key" entry at all
  std::optional<KeptKey> key;    // its key; none where the entry holds no key
  std::vector<StagedKey> staged;  // the staging entries that hold a key

  // Whether `s` may be a key of a change after the entry's: not a key of an
  // earlier change (retired), nor a copy of the entry's key.
  bool Live(const StagedKey& s) const;
  // The highest change number the entries name.
  uint64_t newest_change() const;
};

// A change's key on its way into place: into "database-key" (unless the
// entry holds it already), then the staging entries it retires removed.
struct KeyMove {
  KeptKey kept;
  std::vector<std::string_view> retire;
  bool in_entry = false;
};

// Whether `a` and `b` are one key, compared in constant time.
bool SameKey(const DataKey& a, const DataKey& b);

class KeyStorage {
 public:
  KeyStorage(std::shared_ptr<SecretStore> secrets, std::filesystem::path data_dir)
      : secrets_(std::move(secrets)), key_file_(data_dir / "database.key"), data_dir_(std::move(data_dir)) {}

  // Held by whoever reads the entries to act on them or moves a key: loads,
  // key changes and the retried move, one at a time. A request waits for its
  // turn as long as for a call (kCallDeadline, within its StallLimit), since
  // the one before it may wait on a stalled store; calls made in the
  // background (BackgroundCalls) wait as long as it takes. The lock answered
  // does not own the turn where it did not come.
  std::unique_lock<std::timed_mutex> TakeTurn();

  // Every entry. Never asks the user anything. 503
  // CREDENTIAL_STORE_UNAVAILABLE when the store does not answer or an entry
  // is locked: never read as "no entry".
  ErrorOr<StoredKeys> Read();

  // Asks the user to unlock the store where it is locked, and waits for the
  // answer (SecretStore::Unlock).
  Status Unlock() { return secrets_->Unlock(); }

  // The first key of a data directory whose store holds no entry for it,
  // written and read back; it belongs to change 1.
  static constexpr uint64_t kFirstChange = 1;
  Status StoreFirst(const DataKey& key);

  // A number for a new key change: higher than any `stored` names and any
  // this process used.
  uint64_t NextChange(const StoredKeys& stored) const;

  // A key change stages its key in `entry` before its commit (503 when the
  // store does not take it: nothing is changed then), and after a rollback
  // removes it again (nothing is sealed under a key that never committed).
  Status Stage(std::string_view entry, const KeptKey& kept);
  Status Unstage(std::string_view entry);

  // Under the turn: `move` becomes the move that is due, in place of any
  // other. False, and nothing changes, where it belongs to an earlier change
  // than the newest this process committed or took up.
  bool MakeDue(KeyMove move);
  // Under the turn: makes the move that is due, where there is one. Where a
  // call fails, it stays due, to be tried again (app/key_loader.h).
  Status FinishMove();
  bool move_due() const;

  // Whether the key in use is the staged one, kept beside an entry whose key
  // opens stored values too (app/key_choice.h): it stays staged until the
  // deletion of all data.
  void set_held_beside_entry(bool beside);
  // Whether the key in use is in no "database-key" entry: its move is due,
  // or it is kept beside the entry. A key backup is what keeps it safe
  // meanwhile.
  bool held_key_not_in_place() const;

  // The key file of earlier versions (security/key_file.h), and its removal
  // once its key is kept in the store; a failed removal is reported.
  ErrorOr<std::optional<DataKey>> ReadKeyFile() const { return key_file_.Read(); }
  const std::filesystem::path& key_file() const { return key_file_.path(); }
  void RemoveKeyFile() const;

  // Under the turn: puts `key` in place of the entry as a change of its own,
  // or removes the entry (a test route replaces the key out of band).
  Status TEST_Replace(const std::optional<DataKey>& key);

 private:
  Status Write(std::string_view entry, const KeptKey& kept);
  ErrorOr<std::optional<KeyEntry>> ReadEntry(std::string_view entry);
  // Writes `kept` to "database-key" and reads it back.
  Status WriteAndCheck(const KeptKey& kept);

  std::shared_ptr<SecretStore> secrets_;
  const KeyFile key_file_;
  const std::filesystem::path data_dir_;
  std::timed_mutex turns_;
  mutable std::mutex moving_;
  uint64_t newest_change_ = 0;  // GUARDED_BY(moving_): the fence
  std::optional<KeyMove> due_;  // GUARDED_BY(moving_)
  bool held_beside_entry_ = false;  // GUARDED_BY(moving_)
};

}  // namespace devbackend
