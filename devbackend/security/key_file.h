// Where the stand-in keeps its database key: one owner-only file (mode 0600)
// in the data directory, holding the key's text form. It stands in for the
// system credential store of the real backend: outside the database, so a
// copy of the database alone reveals nothing.
#pragma once

#include <filesystem>
#include <optional>

#include "core/error_or.h"
#include "security/data_key.h"

namespace devbackend {

class KeyFile {
 public:
  explicit KeyFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // The stored key; nullopt when there is no file. An error (status 500)
  // when the file exists but cannot be read or holds no key: that file may
  // be the only copy of a key, so nobody should overwrite it unasked.
  ErrorOr<std::optional<DataKey>> Read() const;

  // Replaces the file as a whole: a new owner-only file is written and
  // synced beside it, then renamed over it, so a crash leaves the old key or
  // the new one, never half of either. 503 CREDENTIAL_STORE_UNAVAILABLE when
  // that fails; the old file is then unchanged.
  Status Write(const DataKey& key) const;

  // Removes the file (a missing file counts as removed).
  Status Remove() const;

 private:
  std::filesystem::path path_;
};

}  // namespace devbackend
