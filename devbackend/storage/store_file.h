// The stand-in's database file: "tavrin.db" in the data directory.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/error_or.h"
#include "security/data_key.h"
#include "storage/database.h"

namespace devbackend {

// Opens the store with `key` held. A database of an earlier version
// ("devbackend.sqlite3", which kept its texts in plain text) is taken over
// once: its values are sealed under `key`, it is copied into a fresh file
// (so no page of the plain text comes along), which becomes "tavrin.db" by
// a rename once it is complete, and the old one is removed.
ErrorOr<std::shared_ptr<Database>> OpenStore(const std::filesystem::path& data_dir,
                                             std::optional<DataKey> key,
                                             std::shared_ptr<SecretStore> secrets);

// Whether the store in `data_dir` is one of the first versions, which kept
// its texts in plain text: those have to be sealed, under a key, before the
// store is opened for anything else.
bool StoreKeepsPlainText(const std::filesystem::path& data_dir);

}  // namespace devbackend
