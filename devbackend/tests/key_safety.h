// What the process tests of the database key's safety share: the credential
// store's entries of a data directory, read with the Secret Service (never
// through the API), the stored values a key opens, read from the store file
// by a connection of the test's own, and what someone who edits the files
// of the data directory, but cannot reach the credential store, does.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "security/data_key.h"
#include "security/secret_store.h"
#include "storage/database.h"
#include "tests/backend_process.h"

namespace devbackend::testing {

inline constexpr const char* kDataKeyEntry = "database-key";
inline constexpr const char* kStagedKeyEntry = "database-key-next";
inline constexpr const char* kSecondStagedKeyEntry = "database-key-next-2";

// The text of the key in the entry `name` of `data_dir` in the process's
// keyring (the entry's whole text where it holds no key).
std::optional<std::string> Entry(const std::filesystem::path& data_dir, const char* name = kDataKeyEntry);
// The keys the entry "database-key" keeps beside its own: in `store`, or in
// the process's keyring for `data_dir`.
std::vector<std::string> KeptBeside(SecretStore& store);
std::vector<std::string> KeptBeside(const std::filesystem::path& data_dir);

// Whether the document `id` in `db` opens under the keys held.
bool DocumentOpens(Database& db, const std::string& id);
// The keys the entries hold, the staged ones first, and those kept beside
// the entry's.
std::vector<DataKey> KeysInEntries(const std::filesystem::path& data_dir);

DataKey KeyOf(const std::string& text);

// Waits until `done` holds; false if it never did within a limit that only
// catches a hang.
bool AwaitState(const std::function<bool()>& done);

Json SecurityStatusOf(const BackendProcess& b);
// Waits until the backend has had the credential store's answer: each
// request tries the store again, once the retry pause has passed.
void AwaitKeyLoaded(const BackendProcess& b);

// Each of `documents` answers `status` when read.
void ExpectOpens(const BackendProcess& b, const std::vector<std::string>& documents, int status);

// Whether `key` opens one of the sealed values stored in `db`, read with a
// read-only connection of the test's own.
bool OpensAStoredValue(const std::filesystem::path& db, const DataKey& key);

// The ids of the documents stored in `db` that open under none of `keys`.
std::vector<std::string> DocumentsOpeningUnderNone(const std::filesystem::path& db, const std::vector<DataKey>& keys);

// Fails the test for each stored document that opens under no key the
// credential store holds for `data_dir`.
void ExpectEveryDocumentOpensUnderAStoredKey(const std::filesystem::path& data_dir);

// The editor's own key, and a value sealed under it as the stand-in seals
// one, as an SQL literal, which the editor can make without the user's key.
const DataKey& EditorsKey();
std::string SealedByEditor(const std::string& text, const std::string& place);
std::string Hex(const std::string& bytes);

// A key file of the first versions holding `key`, put in the data directory.
void PlantKeyFile(const std::filesystem::path& data_dir, const DataKey& key);

// The rows of every table with sealed values in the store file `copy` (an
// earlier copy of `db`) put back into `db` where no row of theirs is there:
// old rows copied back, which open under the key they were sealed under.
void CopyRowsBack(const std::filesystem::path& db, const std::filesystem::path& copy);

// Every row of `db` whose sealed value opens under `key` removed, as an
// editor hides them for a while (CopyRowsBack from a copy taken before puts
// them back).
void RemoveRowsSealedUnder(const std::filesystem::path& db, const DataKey& key);

// What an editor of the files does to the row of the check value
// (storage/key_check.h): removes it, or changes the number of the key
// change it records, or that change's tag.
enum class CheckRowEdit { kRemove, kChangeNumber, kChangeTag };
void EditCheckRow(const std::filesystem::path& db, CheckRowEdit edit);
// The row of the check value of `copy` (an earlier copy of `db`) put in
// place of the one `db` holds.
void PutCheckRowBack(const std::filesystem::path& db, const std::filesystem::path& copy);

}  // namespace devbackend::testing
