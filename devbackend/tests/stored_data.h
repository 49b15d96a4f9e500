// What the process tests of data at rest share: a letter stored with every
// kind of sealed value, and looks at the files of a data directory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "tests/backend_process.h"

namespace devbackend::testing {

inline constexpr const char* kLetter = "Sehr geehrter Paul Weber, schreiben Sie an paul.weber@example.com.";

// The answer's JSON, failing the test unless the status is 200.
Json Ok(const Reply& r);

// A detected, anonymized and restored letter with an entity label: every
// kind of sealed value holds the name. Returns the document id.
std::string StoreLetter(const BackendProcess& b, const std::string& project_id = "default");

// The key the backend holds, as it hands it out for a backup.
std::string KeyText(const BackendProcess& b);

std::string ReadFile(const std::filesystem::path& path);

// The files below `dir` (all of them, at any depth) that hold `bytes`.
std::vector<std::string> FilesHolding(const std::filesystem::path& dir, std::string_view bytes);

// Runs `sql` on the store file `db`, as anyone who can write it can.
void EditFile(const std::filesystem::path& db, const std::string& sql);

// The BLOB values of the first column of `sql` in the store file `db`, read
// by a connection of the test's own.
std::vector<std::string> StoredBlobs(const std::filesystem::path& db, const std::string& sql);

}  // namespace devbackend::testing
