#include "storage/store_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace devbackend {
namespace {

ApiError TakeoverFailed(const std::filesystem::path& legacy, const std::string& why) {
  return ApiError{500, "DATABASE_UNAVAILABLE", "cannot take over " + legacy.string() + ": " + why};
}

// Syncs `path` (a file or a folder) to the disk; the error text, or empty.
std::string Sync(const std::filesystem::path& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return path.string() + ": " + std::strerror(errno);
  const int synced = fsync(fd);
  const int error = errno;
  close(fd);
  return synced == 0 ? std::string() : path.string() + ": " + std::strerror(error);
}

}  // namespace

bool StoreKeepsPlainText(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::path file = data_dir / "tavrin.db";
  if (!std::filesystem::exists(file, ec)) file = data_dir / "devbackend.sqlite3";
  if (!std::filesystem::exists(file, ec)) return false;
  sqlite3* db = nullptr;
  int64_t version = 0;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      version = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  // Version 1 is the plain one; 0 is a file without a schema yet.
  return version == 1;
}

ErrorOr<std::shared_ptr<Database>> OpenStore(const std::filesystem::path& data_dir,
                                             std::optional<DataKey> key,
                                             std::shared_ptr<SecretStore> secrets) {
  const std::filesystem::path file = data_dir / "tavrin.db";
  const std::filesystem::path legacy = data_dir / "devbackend.sqlite3";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && std::filesystem::exists(legacy, ec)) {
    // The copy is made under another name and renamed once complete, so a
    // crash half way leaves no partial tavrin.db for the next start to use;
    // that start takes the old database over again.
    const std::filesystem::path partial = data_dir / "tavrin.db.takeover";
    std::filesystem::remove(partial, ec);
    std::shared_ptr<Database> old = TRY(Database::Open(legacy, key));
    try {
      old->With([&](Connection& c) { return c.Execute("VACUUM INTO ?", {partial.string()}); });
    } catch (const DatabaseError& e) {
      std::filesystem::remove(partial, ec);
      return TakeoverFailed(legacy, e.what());
    }
    old.reset();
    std::string error = Sync(partial, O_RDONLY);
    if (error.empty() && rename(partial.c_str(), file.c_str()) != 0) {
      error = file.string() + ": " + std::strerror(errno);
    }
    if (error.empty()) error = Sync(data_dir, O_RDONLY | O_DIRECTORY);
    if (!error.empty()) {
      std::filesystem::remove(partial, ec);
      return TakeoverFailed(legacy, error);
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      std::filesystem::remove(legacy.string() + suffix, ec);
    }
  }
  return Database::Open(file, std::move(key), std::move(secrets));
}

}  // namespace devbackend
