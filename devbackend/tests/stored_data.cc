/*
 * Helpers for process tests of data at rest. They store a letter through the backend's HTTP API,
 * read files in a data directory, and open the SQLite store file directly to change it or read
 * BLOBs from it.
 */
#include "tests/stored_data.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

namespace devbackend::testing {

// EXPECT rather than ASSERT lets the test go on, with the body shown on failure.
Json Ok(const Reply& r) {
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json();
}

// The label is set before anonymizing, so the name becomes [MANDANT_1] rather than a generic
// placeholder, and the deanonymize call then restores it.
std::string StoreLetter(const BackendProcess& b, const std::string& project_id) {
  const std::string id =
      Ok(b.Send("POST", "/api/documents/paste", Json{{"text", kLetter}, {"project_id", project_id}}))["id"];
  EXPECT_EQ(b.PostEmpty("/api/documents/" + id + "/detect").status, 200);
  Ok(b.Send("PUT", "/api/projects/" + project_id + "/entity-labels",
            Json{{"pii_type", "PERSON"}, {"surface", "Paul Weber"}, {"label", "MANDANT"}}));
  const Json anonymized = Ok(b.Send("POST", "/api/documents/" + id + "/anonymize", Json::object()));
  EXPECT_EQ(anonymized["anonymized_text"], "Sehr geehrter [MANDANT_1], schreiben Sie an [EMAIL_1].");
  Ok(b.Send("POST", "/api/anonymization/deanonymize",
            Json{{"project_id", project_id}, {"text", "Hallo [MANDANT_1]"}}));
  return id;
}

std::string KeyText(const BackendProcess& b) { return Ok(b.Get("/api/security/key"))["key_base64"]; }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each file is read whole; the names returned are relative to dir.
std::vector<std::string> FilesHolding(const std::filesystem::path& dir, std::string_view bytes) {
  std::vector<std::string> holding;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && ReadFile(entry.path()).find(bytes) != std::string::npos) {
      holding.push_back(entry.path().lexically_relative(dir).string());
    }
  }
  return holding;
}

// ASSERT in a void function returns early, so nothing runs on a file that cannot be opened.
void EditFile(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &connection), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << " in " << sql;
  // sqlite3_free of a null pointer does nothing, so this is fine when no error text was set.
  sqlite3_free(error);
  sqlite3_close(connection);
}

std::vector<std::string> StoredBlobs(const std::filesystem::path& db, const std::string& sql) {
  std::vector<std::string> blobs;
  sqlite3* connection = nullptr;
  // The connection is read-only; the handle is closed even on failure because open may still
  // allocate one.
  if (sqlite3_open_v2(db.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db << ": " << sqlite3_errmsg(connection);
    sqlite3_close(connection);
    return blobs;
  }
  // A backend that is still at work holds the file for a moment.
  sqlite3_busy_timeout(connection, 10'000);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(connection);
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      // A NULL or empty BLOB gives a null pointer, which becomes an empty string of length zero.
      const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, 0));
      blobs.emplace_back(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
    }
  }
  // Finalizing a statement that failed to prepare is a harmless no-op.
  sqlite3_finalize(statement);
  sqlite3_close(connection);
  return blobs;
}

}  // namespace devbackend::testing
