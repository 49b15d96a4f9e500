// Where this process keeps its database keys: entries of the system
// credential store for this data directory. No file of the data directory
// holds a key, so a copy of the folder (a backup, a sync, the move to a new
// machine) carries the data without it.
//
// The entries:
// - "database-key": the key in place, the one new values are sealed under,
//   and the earlier keys it keeps beside it.
// - "database-key-next" and "database-key-next-2": a key staged by a key
//   change (a key restore, or the deletion of all data) before its database
//   change commits. The second is used only where the first holds a key of
//   a change after the entry's (app/key_choice.h).
// Each holds the key's text form, a line break and "change <n>", the number
// of the key change that put it there, with " deletes" after it where that
// change is a deletion of all data; "database-key" then holds a line
// "keeps <key>" for each key it keeps. The entries of earlier versions hold
// the key's text alone: such an entry counts as change 0, and such a staged
// key as the change after the entry's.
//
// The rule: a key leaves the credential store only
// - at a deletion of all data's move, which retires the keys of the changes
//   before it: nothing answered was sealed under them after its commit, and
//   what they sealed before it was deleted; or
// - where the process that made a key change saw it end without a commit
//   (its staging write came before any transaction, or its transaction
//   rolled back), by that process's removal of the change's own staged key.
// Nothing else removes one: no start, whatever the files of the data
// directory hold (rows copied back from an older copy, an older copy put in
// place, rows missing for one start, a check value removed or changed).
// - Every key change gets a number higher than any the store holds or this
//   process used, stages its key before its commit, and records in its
//   commit the check value of its key with its number and a tag only that
//   key makes (storage/key_check.h). Only the process that made it seals
//   under a key it staged, and only after the commit; then the key is moved
//   into place (below).
// - A start reads every staged change the entry does not settle yet
//   (app/key_choice.h): committed where the stored data shows what only its
//   commit can have written, and otherwise as not committed, its key kept
//   beside the data's. It writes the entry anew with what it read, numbered
//   as the newest staged change, so that no later start reads those changes
//   again; a staged deletion read as not committed is so recorded before
//   anything is sealed under an older key. So a deletion's move retires
//   keys only where, from its commit on, every start sealed under its key
//   or a later one: the deletion may look undone where edits of the files
//   hide its commit from a start (what it deleted opens again when its rows
//   come back), but nothing answered is lost.
// - A key restore keeps the key it replaces, and every key that one kept,
//   in the entry beside its own.
// - Every key the store keeps opens what was sealed under it: the key in
//   place first, then the kept ones.
//
// Key moves. After the commit the key is moved into place: written to
// "database-key" with the keys it keeps, read back, and only then the
// staging entries removed (it is the newest change, so each holds its key,
// a key the entry now keeps, or one a deletion retires). A start's reading
// of the staged changes is written the same way. A move belongs to one
// change, and only the move of the newest change this process committed or
// took up is ever made: a committed change replaces the move that is due,
// so a move of an earlier change is dropped, never written, whatever the
// store answered to any call before (failed, answered late, took effect but
// lost its answer, locked right after). Moves are made under the turn (TakeTurn), one call at a time, and the
// store carries out the calls it receives in the order it received them: a
// call that timed out takes effect, if at all, before the next one.
//
// A key of an earlier change than the entry's, left in a staging entry (its
// removal failed, or the process stopped before it), is in the entry, or was
// retired by the deletion whose move wrote the entry: every move writes all
// the keys it keeps. It is never held, moved in or handed out again.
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

// An entry's text as this version writes it; `keeps` only for
// "database-key".
std::string KeyEntryText(const KeptKey& kept, const std::vector<DataKey>& keeps = {});
// What an entry's text holds: the key, the number of its change where the
// entry names one (an entry of an earlier version does not), and the keys
// it keeps. Nullopt where the text holds no key.
struct KeyEntry {
  DataKey key;
  std::optional<uint64_t> change;
  bool deletes = false;
  std::vector<DataKey> keeps;
};
std::optional<KeyEntry> ParseKeyEntry(std::string_view text);

// A staging entry that holds a key.
struct StagedKey {
  std::string_view entry;
  KeptKey kept;
  bool numbered = true;  // false: staged by an earlier version, without a number
};

// What the credential store holds for this data directory's keys.
struct StoredKeys {
  bool entry = false;             // whether there is a "database-key" entry at all
  std::optional<KeptKey> key;     // its key; none where the entry holds no key
  std::vector<DataKey> keeps;     // the keys the entry keeps beside it
  std::vector<StagedKey> staged;  // the staging entries that hold a key

  // Whether `s` belongs to a change after the entry's; any other is retired.
  bool Live(const StagedKey& s) const;
  // The highest change number the entries name.
  uint64_t newest_change() const;
};

// What a key change or a start leaves to do in the credential store: the
// key of `change` written to "database-key" with the keys it keeps (none
// where the entry stays as it is, or once it is there), then the staging
// entries in `retire` removed.
struct KeyMove {
  uint64_t change = 0;
  std::optional<KeptKey> into_entry;
  std::vector<DataKey> keeps;
  std::vector<std::string_view> retire;
  // The entry holds the key of `into_entry` already; the write records what
  // it keeps and the changes a start read.
  bool key_in_place = false;
};

// Whether `a` and `b` are one key, compared in constant time.
bool SameKey(const DataKey& a, const DataKey& b);

class KeyStorage {
 public:
  KeyStorage(std::shared_ptr<SecretStore> secrets, std::filesystem::path data_dir)
      : secrets_(std::move(secrets)), key_file_(data_dir / "database.key"), data_dir_(std::move(data_dir)) {}

  // Held by whoever reads the entries to act on them or changes them: loads,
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

  // Under the turn: a key change stages its key in `entry` before its commit
  // (503 when the store does not take it).
  Status Stage(std::string_view entry, const KeptKey& kept);
  // Under the turn, by the process that made the change and saw it end
  // without a commit: the key it staged in `entry` is removed, now where `now` and the store takes it, otherwise
  // with the work that is due (a staging that failed may still have taken
  // effect, and a stalled store is not asked again within the request).
  void Unstage(std::string_view entry, bool now);

  // Under the turn: `move` becomes the move that is due, in place of any
  // other. False, and nothing changes, where it belongs to an earlier change
  // than the newest this process committed or took up.
  bool MakeDue(KeyMove move);
  // Under the turn: makes the move that is due, then removes the staged keys
  // of changes that did not commit. Where a call fails, what it was for
  // stays due, to be tried again (app/key_loader.h).
  Status FinishDue();
  bool work_due() const;
  // Whether the due move's write of "database-key" is not done yet.
  bool entry_due() const;

  // Whether the key new values are sealed under is in no "database-key"
  // entry yet: its move is due. A key backup is what keeps it safe
  // meanwhile.
  bool held_key_not_in_place() const;

  // The key file of earlier versions (security/key_file.h), and its removal
  // once its key is kept in the store; a failed removal is reported.
  ErrorOr<std::optional<DataKey>> ReadKeyFile() const { return key_file_.Read(); }
  const std::filesystem::path& key_file() const { return key_file_.path(); }
  void RemoveKeyFile() const;

  // Under the turn: puts `key` in place of the entry as a change of its own,
  // keeping nothing beside it, or removes the entry (a test route replaces
  // the key out of band).
  Status TEST_Replace(const std::optional<DataKey>& key);

 private:
  Status Write(std::string_view entry, const KeptKey& kept, const std::vector<DataKey>& keeps = {});
  ErrorOr<std::optional<KeyEntry>> ReadEntry(std::string_view entry);
  // Writes `kept` with `keeps` to "database-key" and reads it back.
  Status WriteAndCheck(const KeptKey& kept, const std::vector<DataKey>& keeps);

  std::shared_ptr<SecretStore> secrets_;
  const KeyFile key_file_;
  const std::filesystem::path data_dir_;
  std::timed_mutex turns_;
  mutable std::mutex moving_;
  uint64_t newest_change_ = 0;          // GUARDED_BY(moving_): the fence
  std::optional<KeyMove> due_;          // GUARDED_BY(moving_)
  std::vector<std::string_view> unkept_;  // GUARDED_BY(moving_): staged keys of changes that did not commit
};

}  // namespace devbackend
