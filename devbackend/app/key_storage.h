// Where this process keeps its database key: the entry "database-key" of the
// system credential store for this data directory, holding the key's text
// form. No file of the data directory holds the key, so a copy of the folder
// (a backup, a sync, the move to a new machine) carries the data without it.
//
// An existing entry is replaced only by a key restore or the deletion of all
// data, and those stage the new key in a second entry, "database-key-next",
// before their database change commits, and put it in place after it. The
// staged key leaves the store only once the entry holds it, or when a later
// key change stages its own key over it where the stored data does not need
// it (app/key_choice.h): never on the word of the data directory alone.
//
// Earlier versions kept the key in the owner-only file "database.key" in the
// data directory. It is moved in (written, read back, and only then the file
// removed) only where the store holds no entry for this directory; anywhere
// else the file stays where it is, as it may be the only copy of some key.
//
// Everything here calls the credential store: never while the database lock
// is held. Loads, key changes and the retried move take turns (turns()).
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_or.h"
#include "security/data_key.h"
#include "security/key_file.h"
#include "security/secret_store.h"

namespace devbackend {

inline constexpr std::string_view kDataKeyEntry = "database-key";
inline constexpr std::string_view kStagedKeyEntry = "database-key-next";

// What the credential store holds for this data directory's key.
struct StoredKeys {
  bool entry = false;             // whether there is a "database-key" entry at all
  std::optional<DataKey> key;     // its key; none where the entry holds no key
  std::optional<DataKey> staged;  // the key staged in "database-key-next", if any
};

class KeyStorage {
 public:
  KeyStorage(std::shared_ptr<SecretStore> secrets, std::filesystem::path data_dir)
      : secrets_(std::move(secrets)), key_file_(data_dir / "database.key"), data_dir_(std::move(data_dir)) {}

  // Held by whoever reads the entries to act on them: loads, key changes
  // and the retried move of a staged key, one at a time. A request waits
  // for its turn as long as for a call (kCallDeadline, within its
  // StallLimit), since the one before it may wait on a stalled store; calls
  // made in the background (BackgroundCalls) wait as long as it takes. The
  // lock answered does not own the turn where it did not come.
  std::unique_lock<std::timed_mutex> TakeTurn();

  // Both entries. Never asks the user anything. 503
  // CREDENTIAL_STORE_UNAVAILABLE when the store does not answer or an entry
  // is locked: never read as "no entry".
  ErrorOr<StoredKeys> Read();

  // Asks the user to unlock the store where it is locked, and waits for the
  // answer (SecretStore::Unlock).
  Status Unlock() { return secrets_->Unlock(); }

  // The first key of a data directory that has no entry, written and read
  // back.
  Status StoreFirst(const DataKey& key);

  // A key change: Stage before the database change commits (503 when the
  // store does not take it: nothing is changed then); after the commit,
  // PutInPlace; after a rollback, Unstage (nothing is sealed under a key
  // that never committed).
  Status Stage(const DataKey& key);
  Status Unstage();

  // Puts `key` in place of the entry: written, read back, and only then the
  // staged entry removed where it holds `key`. Where this fails, the key
  // awaits its move (awaiting_move) until a later call succeeds.
  Status PutInPlace(const DataKey& key);

  // The key in use while its move into place has failed: until a later try
  // succeeds it is kept only as the staged entry, or, where a deletion of
  // all data found no room to stage it, in no entry at all (then nothing is
  // sealed under it: Connection::key_unkept); nullopt once it is in place.
  std::optional<DataKey> awaiting_move() const;

  // Whether the key in use is the staged one, kept beside an entry whose
  // key opens stored values too (app/key_choice.h): it stays staged until
  // the next key change.
  void set_held_beside_entry(bool beside);
  bool held_beside_entry() const;
  // Whether the key in use is not in the entry, either way: a key backup is
  // what keeps it safe meanwhile.
  bool held_key_not_in_place() const { return awaiting_move() || held_beside_entry(); }

  // The key file of earlier versions (security/key_file.h), and its removal
  // once its key is kept in the store; a failed removal is reported.
  ErrorOr<std::optional<DataKey>> ReadKeyFile() const { return key_file_.Read(); }
  const std::filesystem::path& key_file() const { return key_file_.path(); }
  void RemoveKeyFile() const;

  // Puts `key` in place of the entry, or removes the entry (a test route
  // replaces the key out of band).
  Status Replace(const std::optional<DataKey>& key);

 private:
  Status Write(std::string_view entry, const DataKey& key);
  ErrorOr<std::optional<DataKey>> ReadKey(std::string_view entry);
  // Writes `key` to the entry and reads it back.
  Status WriteAndCheck(const DataKey& key);

  std::shared_ptr<SecretStore> secrets_;
  const KeyFile key_file_;
  const std::filesystem::path data_dir_;
  std::timed_mutex turns_;
  mutable std::mutex moving_;
  std::optional<DataKey> awaiting_move_;
  bool held_beside_entry_ = false;
};

// Whether `a` and `b` are one key, compared in constant time.
bool SameKey(const DataKey& a, const DataKey& b);

}  // namespace devbackend
