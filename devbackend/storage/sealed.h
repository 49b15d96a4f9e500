// Values the stand-in keeps encrypted at rest: document texts, the texts of
// findings, anonymized texts, mapping values and entity-label surfaces. Each
// is sealed under the held database key with its place (table, column and
// row) bound to it, so a sealed value copied into another row never opens.
// Rows are found by a keyed digest of a value, never by the value itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storage/database.h"

namespace devbackend {

// The places of sealed values.
std::string DocumentTextPlace(std::string_view document_id);
std::string DetectionTextPlace(std::string_view detection_id);
std::string AnonymizedTextPlace(std::string_view document_id);
std::string MappingValuePlace(std::string_view project_id, std::string_view placeholder);
std::string LabelSurfacePlace(std::string_view label_id);

// `plain` sealed for `place`, as a BLOB to bind (NULL for an absent value).
SqlValue Sealed(Connection& c, std::string_view place, std::string_view plain);
SqlValue OptionalSealed(Connection& c, std::string_view place,
                        const std::optional<std::string>& plain);

// The value at column `col` opened. Throws DatabaseError when it does not
// open: the routes reach sealed values only while the held key opens the
// data, so a value that still fails is damaged.
std::string Unsealed(Connection& c, std::string_view place, const Row& r, int col);
std::optional<std::string> OptionalUnsealed(Connection& c, std::string_view place, const Row& r,
                                            int col);
// The same without throwing: nullopt when the value does not open.
std::optional<std::string> TryUnseal(Connection& c, std::string_view place, const Row& r, int col);

// Lookup digests: of a mapping value of a type, and of a label's surface key.
SqlValue MappingValueDigest(Connection& c, std::string_view pii_type, std::string_view value);
SqlValue SurfaceKeyDigest(Connection& c, std::string_view pii_type, std::string_view surface_key);

}  // namespace devbackend
