// Databases of earlier versions of the stand-in kept their texts in plain
// text. The schema upgrade seals them under the database key.
#pragma once

#include "storage/database.h"

namespace devbackend {

// Seals every value of a sealed column that is still stored as TEXT and
// replaces the plain lookup keys by their digests. Needs the key only when
// such values exist (throws DatabaseError when it is not held). Runs inside
// the upgrade's transaction.
void SealLegacyValues(Connection& c);

}  // namespace devbackend
