// Deletion of all data, the user's way to start afresh.
#pragma once

#include <cstdint>

#include "storage/database.h"

namespace devbackend {

struct DeletedData {
  int64_t documents = 0;
  int64_t projects = 0;  // besides the default project
};

// Removes every document (with its findings and anonymization), project,
// mapping entry, entity label, batch, rule, profile and processing-log
// entry, recreates the empty default project and records that the key has
// not been backed up (the old backup will not fit the next key). The other
// settings stay.
DeletedData DeleteAllData(Connection& c);

}  // namespace devbackend
