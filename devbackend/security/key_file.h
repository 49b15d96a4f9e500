// The key file of earlier versions: "database.key" in the data directory,
// an owner-only file holding the database key's text form. The key now
// lives in the system credential store; a key file found at start is moved
// there and removed.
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
  // when the file exists but cannot be read, is no regular file (a link, a
  // named pipe) or holds no key: that file may be the only copy of a key,
  // so nobody should remove it unasked. Never blocks.
  ErrorOr<std::optional<DataKey>> Read() const;

  // Removes the file (a missing file counts as removed); 500 when it cannot.
  Status Remove() const;

 private:
  std::filesystem::path path_;
};

}  // namespace devbackend
