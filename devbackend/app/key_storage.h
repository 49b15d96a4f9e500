// Where this process keeps its database key: the entry "database-key" of the
// system credential store for this data directory, holding the key's text
// form. No file of the data directory holds the key, so a copy of the folder
// (a backup, a sync, the move to a new machine) carries the data without it.
//
// An existing entry is replaced only by a key restore or the deletion of all
// data, and those stage the new key in a second entry, "database-key-next",
// before their database change commits, and put it in place after it. A
// crash in between leaves both; the next read settles them by the check
// value the database records: the staged key when the change committed, the
// old one otherwise.
//
// Earlier versions kept the key in the owner-only file "database.key" in the
// data directory. The first read moves it: written to the credential store,
// read back, and only then the file removed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_or.h"
#include "security/data_key.h"
#include "security/secret_store.h"

namespace devbackend {

inline constexpr std::string_view kDataKeyEntry = "database-key";
inline constexpr std::string_view kStagedKeyEntry = "database-key-next";

// What the database tells about the keys it needs.
struct KeyFacts {
  std::optional<std::string> recorded_check;           // the check value it records
  std::function<bool(const DataKey&)> opens_data;      // whether a key opens what it holds
};

// What the credential store holds for this data directory's key.
struct StoredKey {
  bool entry = false;           // whether there is an entry at all
  std::optional<DataKey> key;   // its key; none where the entry holds no key
};

class KeyStorage {
 public:
  KeyStorage(std::shared_ptr<SecretStore> secrets, std::filesystem::path data_dir)
      : secrets_(std::move(secrets)), data_dir_(std::move(data_dir)) {}

  // The stored key, after moving in a key file and settling a staged key
  // (see above). Never asks the user anything. 503
  // CREDENTIAL_STORE_UNAVAILABLE when the store does not answer or the
  // entry is locked: never read as "no entry".
  ErrorOr<StoredKey> Read(const KeyFacts& facts);

  // Asks the user to unlock the store where it is locked, and waits for the
  // answer (SecretStore::Unlock).
  Status Unlock() { return secrets_->Unlock(); }

  // The first key of a data directory that has no entry.
  Status StoreFirst(const DataKey& key);

  // A key change: Stage before the database change commits (503 when the
  // store does not take it: nothing is changed then), Settle once it has
  // committed, Unstage when it rolled back. Settle and Unstage report their
  // failures on standard error; the next Read settles what they left.
  Status Stage(const DataKey& key);
  void Settle(const DataKey& key);
  void Unstage();

  // Puts `key` in place of the entry, or removes the entry (a test route
  // replaces the key out of band).
  Status Replace(const std::optional<DataKey>& key);

 private:
  Status Write(std::string_view entry, const DataKey& key);
  ErrorOr<std::optional<DataKey>> ReadStaged();
  Status SettleStaged(const KeyFacts& facts);
  Status MoveKeyFile(const KeyFacts& facts);

  std::shared_ptr<SecretStore> secrets_;
  std::filesystem::path data_dir_;
};

}  // namespace devbackend
