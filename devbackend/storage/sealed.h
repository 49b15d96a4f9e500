// Values the stand-in keeps encrypted at rest: document texts, the texts of
// findings, anonymized texts, mapping values and entity-label surfaces. Each
// is sealed under the held database key with its place (table, column and
// row) bound to it, so a sealed value copied into another row never opens;
// it opens under any key held, the kept ones too (app/key_storage.h).
// Rows are found by a keyed digest of a value, never by the value itself.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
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

// A stored value that opens under none of the held keys, though they open
// the data: damaged, put in by someone who edits the file, or copied back
// from data that a deletion of all data removed. The
// request that reads it answers as for data sealed under another key (423
// KEY_RECOVERY_REQUIRED); every other value still opens.
class UnopenedValue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value at column `col` opened. Throws UnopenedValue when it does not
// open.
std::string Unsealed(Connection& c, std::string_view place, const Row& r, int col);
std::optional<std::string> OptionalUnsealed(Connection& c, std::string_view place, const Row& r,
                                            int col);
// The same without throwing: nullopt when the value does not open.
std::optional<std::string> TryUnseal(Connection& c, std::string_view place, const Row& r, int col);

// One column of sealed values: its table and column, and how a row names
// the place its value is bound to (`row_key`, and `extra` as a second part
// of the place, or "''").
struct SealedColumn {
  const char* table;
  const char* column;
  const char* row_key;
  const char* extra;
  std::string (*place)(const std::string& row_key, const std::string& extra);
};
// Every column that holds sealed values.
extern const std::array<SealedColumn, 5> kSealedColumns;

// Calls `each` with every value stored sealed (as a BLOB) in those columns
// and its place, one row at a time, until it returns false.
void ForEachSealedValue(Connection& c,
                        const std::function<bool(std::string_view sealed, const std::string& place)>& each);

// Lookup digests, under the key new values are sealed under: of a mapping
// value of a type, and of a label's surface key.
SqlValue MappingValueDigest(Connection& c, std::string_view pii_type, std::string_view value);
SqlValue SurfaceKeyDigest(Connection& c, std::string_view pii_type, std::string_view surface_key);
// The same under every held key, that one first: rows written under a kept
// key are found by these.
SqlValues MappingValueDigests(Connection& c, std::string_view pii_type, std::string_view value);
SqlValues SurfaceKeyDigests(Connection& c, std::string_view pii_type, std::string_view surface_key);
// "?, ?, ?": the parameters of an IN list of `count` bound values.
std::string ParameterList(size_t count);

}  // namespace devbackend
