#include "storage/store_file.h"

namespace devbackend {

ErrorOr<std::shared_ptr<Database>> OpenStore(const std::filesystem::path& data_dir,
                                             std::optional<DataKey> key,
                                             std::shared_ptr<SecretStore> secrets) {
  const std::filesystem::path file = data_dir / "tavrin.db";
  const std::filesystem::path legacy = data_dir / "devbackend.sqlite3";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && std::filesystem::exists(legacy, ec)) {
    std::shared_ptr<Database> old = TRY(Database::Open(legacy, key));
    try {
      old->With([&](Connection& c) { return c.Execute("VACUUM INTO ?", {file.string()}); });
    } catch (const DatabaseError& e) {
      return ApiError{500, "DATABASE_UNAVAILABLE",
                      "cannot take over " + legacy.string() + ": " + e.what()};
    }
    old.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(legacy.string() + suffix, ec);
    }
  }
  return Database::Open(file, std::move(key), std::move(secrets));
}

}  // namespace devbackend
