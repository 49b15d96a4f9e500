/*
 * Test helpers for checking how a backend's data key is stored and whether its sealed data stays
 * readable. They read key entries from the data directory's keyring, walk every sealed blob in a
 * SQLite file through the table of sealed columns, and report which stored values or documents
 * open under which keys. Others edit the database file directly, through EditFile, to plant,
 * restore or remove rows and change the key check row, so that tests can put a backend in states
 * it would not reach alone. Failures to read are recorded as gtest failures and give empty results
 * rather than throwing.
 */
#include "tests/key_safety.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/key_storage.h"
#include "storage/sealed.h"
#include "tests/private_keyring.h"
#include "tests/stored_data.h"

namespace devbackend::testing {

namespace fs = std::filesystem;

std::optional<std::string> Entry(const fs::path& data_dir, const char* name) {
  auto read = KeyringOf(data_dir)->Read(name);
  if (!read.ok()) {
    ADD_FAILURE() << "the test could not read the entry " << name << ": " << read.error().detail;
    return std::nullopt;
  }
  // An entry that is absent gives nullopt without a failure.
  if (!read.value()) return std::nullopt;
  if (const std::optional<KeyEntry> entry = ParseKeyEntry(*read.value())) return entry->key.Text();
  // A value that does not parse as a key entry is returned as it is stored.
  return read.value();
}

std::vector<std::string> KeptBeside(SecretStore& store) {
  std::vector<std::string> keeps;
  auto read = store.Read(kDataKeyEntry);
  if (!read.ok()) {
    ADD_FAILURE() << "the test could not read the entry " << kDataKeyEntry << ": " << read.error().detail;
    return keeps;
  }
  // An absent entry, or one that does not parse, keeps no keys.
  if (!read.value()) return keeps;
  if (const std::optional<KeyEntry> entry = ParseKeyEntry(*read.value())) {
    for (const DataKey& key : entry->keeps) keeps.push_back(key.Text());
  }
  return keeps;
}

std::vector<std::string> KeptBeside(const fs::path& data_dir) { return KeptBeside(*KeyringOf(data_dir)); }

bool DocumentOpens(Database& db, const std::string& id) {
  return db.With([&](Connection& c) {
    bool opens = false;
    c.Query("SELECT text FROM documents WHERE id = ?", {id},
            [&](const Row& r) { opens = TryUnseal(c, DocumentTextPlace(id), r, 0).has_value(); });
    return opens;
  });
}

std::vector<DataKey> KeysInEntries(const fs::path& data_dir) {
  std::vector<DataKey> keys;
  // A key moves from a staged entry to the other, never back: read in this
  // order, no key in the middle of a move is missed.
  for (const char* name : {kSecondStagedKeyEntry, kStagedKeyEntry, kDataKeyEntry}) {
    if (const auto text = Entry(data_dir, name)) {
      // Entry text that is not a valid key is skipped silently.
      if (auto key = DataKey::FromText(*text); key.ok()) keys.push_back(std::move(key.value()));
    }
  }
  for (const std::string& kept : KeptBeside(data_dir)) keys.push_back(KeyOf(kept));
  return keys;
}

DataKey KeyOf(const std::string& text) { return DataKey::FromText(text).value(); }

bool AwaitState(const std::function<bool()>& done) {
  // The states awaited come in milliseconds on an idle machine.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last check after the deadline, so a state reached during the final sleep still counts.
  return done();
}

Json SecurityStatusOf(const BackendProcess& b) { return Ok(b.Get("/api/security/status")); }

void AwaitKeyLoaded(const BackendProcess& b) {
  // Only an explicit false ends the wait; a missing field compares unequal and keeps polling.
  // ASSERT_TRUE ends only this function, so callers continue after a timeout.
  ASSERT_TRUE(AwaitState([&] { return SecurityStatusOf(b)["credential_store_unavailable"] == false; }));
}

void ExpectOpens(const BackendProcess& b, const std::vector<std::string>& documents, int status) {
  for (const std::string& id : documents) {
    const Reply read = b.Get("/api/documents/" + id);
    EXPECT_EQ(read.status, status) << id << ": " << read.body;
  }
}

namespace {

// Calls `each` with every sealed value stored in `db`, its place, and its
// table and row.
using StoredValueVisitor = std::function<void(const std::string& sealed, const std::string& place,
                                              const SealedColumn& column, int64_t rowid)>;
void ForEachStoredSealedValue(const fs::path& db, const StoredValueVisitor& each) {
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(db.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even on failure, so it is still closed.
    ADD_FAILURE() << "cannot open " << db << ": " << sqlite3_errmsg(connection);
    sqlite3_close(connection);
    return;
  }
  // A backend that is still at work holds the file for a moment.
  sqlite3_busy_timeout(connection, 10'000);
  for (const SealedColumn& column : kSealedColumns) {
    const std::string sql = std::string("SELECT ") + column.row_key + ", " + column.extra + ", " + column.column +
                            ", rowid FROM " + column.table + " WHERE typeof(" + column.column + ") = 'blob'";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(connection);
      // A column whose query fails is reported and the walk goes on with the next one.
      continue;
    }
    const auto text = [&](int col) {
      const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, col));
      return std::string(data ? data : "");
    };
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, 2));
      // The length comes from sqlite3_column_bytes, called after the blob pointer as SQLite
      // requires; zero bytes and a null pointer give an empty string.
      each(std::string(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(statement, 2))),
           column.place(text(0), text(1)), column, sqlite3_column_int64(statement, 3));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(connection);
}

}  // namespace

bool OpensAStoredValue(const fs::path& db, const DataKey& key) {
  bool opens = false;
  ForEachStoredSealedValue(db, [&](const std::string& sealed, const std::string& place, const SealedColumn&, int64_t) {
    // Once one value opens, the short-circuit skips Open for the rest.
    opens = opens || key.Open(sealed, place).has_value();
  });
  return opens;
}

std::vector<std::string> DocumentsOpeningUnderNone(const fs::path& db, const std::vector<DataKey>& keys) {
  const std::vector<std::string> ids = StoredBlobs(db, "SELECT id FROM documents ORDER BY rowid");
  // Both queries order by rowid, so ids[i] and texts[i] belong to the same row.
  const std::vector<std::string> texts = StoredBlobs(db, "SELECT text FROM documents ORDER BY rowid");
  EXPECT_EQ(ids.size(), texts.size()) << "the documents changed while they were read";
  std::vector<std::string> unopened;
  for (size_t i = 0; i < std::min(ids.size(), texts.size()); ++i) {
    bool opens = false;
    // With no keys every document is listed.
    for (const DataKey& key : keys) opens = opens || key.Open(texts[i], DocumentTextPlace(ids[i])).has_value();
    if (!opens) unopened.push_back(ids[i]);
  }
  return unopened;
}

void ExpectEveryDocumentOpensUnderAStoredKey(const fs::path& data_dir) {
  for (const std::string& id : DocumentsOpeningUnderNone(data_dir / "tavrin.db", KeysInEntries(data_dir))) {
    ADD_FAILURE() << "document " << id << " opens under no key the credential store holds";
  }
}

const DataKey& EditorsKey() {
  // Generated once per process; every caller shares the same key.
  static const DataKey key = DataKey::Generate();
  return key;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High nibble first, lowercase: the byte 0x3f becomes "3f".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

std::string SealedByEditor(const std::string& text, const std::string& place) {
  // Produces an SQLite blob literal, ready to splice into SQL text given to EditFile.
  return "x'" + Hex(EditorsKey().Seal(text, place)) + "'";
}

// Overwrites any database.key already there.
void PlantKeyFile(const fs::path& data_dir, const DataKey& key) { std::ofstream(data_dir / "database.key") << key.Text(); }

void CopyRowsBack(const fs::path& db, const fs::path& copy) {
  std::string sql = "ATTACH '" + copy.string() + "' AS earlier;";
  for (const SealedColumn& column : kSealedColumns) {
    // OR IGNORE keeps rows already in main and only brings back missing ones; it also makes
    // repeated statements harmless when a table holds several sealed columns. SELECT * needs both
    // files to share the column layout.
    sql += std::string("INSERT OR IGNORE INTO main.") + column.table + " SELECT * FROM earlier." + column.table + ";";
  }
  sql += "DETACH earlier;";
  EditFile(db, sql);
}

void RemoveRowsSealedUnder(const fs::path& db, const DataKey& key) {
  std::string sql;
  ForEachStoredSealedValue(db, [&](const std::string& sealed, const std::string& place, const SealedColumn& column,
                                   int64_t rowid) {
    if (!key.Open(sealed, place)) return;
    sql += std::string("DELETE FROM ") + column.table + " WHERE rowid = " + std::to_string(rowid) + ";";
  });
  // The deletes are gathered first and run after the walk has closed its read-only connection.
  if (!sql.empty()) EditFile(db, sql);
}

void EditCheckRow(const fs::path& db, CheckRowEdit edit) {
  switch (edit) {
    case CheckRowEdit::kRemove:
      return EditFile(db, "DELETE FROM key_check");
    case CheckRowEdit::kChangeNumber:
      // COALESCE treats a NULL number as 0, so it becomes 1.
      return EditFile(db, "UPDATE key_check SET change_number = COALESCE(change_number, 0) + 1");
    case CheckRowEdit::kChangeTag:
      // Replaces the tag with 32 zero bytes.
      return EditFile(db, "UPDATE key_check SET change_tag = zeroblob(32)");
  }
}

void PutCheckRowBack(const fs::path& db, const fs::path& copy) {
  // Every current check row is dropped before the copy's rows are inserted, so the result is
  // exactly the copy's table.
  EditFile(db, "ATTACH '" + copy.string() +
                   "' AS earlier; DELETE FROM main.key_check; "
                   "INSERT INTO main.key_check SELECT * FROM earlier.key_check; DETACH earlier;");
}

}  // namespace devbackend::testing
