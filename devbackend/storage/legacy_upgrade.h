// Databases of earlier versions of the stand-in: the first kept their texts
// in plain text, later ones sealed them with XChaCha20-Poly1305. Both are
// brought to the current format (AES-256-GCM) under the database key.
#pragma once

#include "storage/database.h"

namespace devbackend {

// Seals every value of a sealed column that is still stored as TEXT and
// replaces the plain lookup keys by their digests. Needs the key only when
// such values exist (throws DatabaseError when it is not held). Runs inside
// the upgrade's transaction.
void SealLegacyValues(Connection& c);

// In a store of schema version 2 (values sealed by an earlier version),
// seals every value afresh in the current format and marks the store as
// version 3, all inside the caller's transaction. Only while the held key
// opens the data (or there is no sealed data); otherwise, and in a store
// that is already current, it changes nothing, so it is called wherever a
// key comes to be held. A value that does not open (damaged) is left as it
// is. Answers the number of values sealed afresh.
int64_t UpgradeLegacySeals(Connection& c);

}  // namespace devbackend
