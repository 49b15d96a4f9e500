/*
 * Names the place each encrypted value is bound to, seals and opens values under the connection's
 * keys, and builds keyed lookup digests. Writers seal with the current key through Sealed, and
 * readers open with TryUnseal or Unsealed, which try the current key and then each kept key, so a
 * place must be built the same way on write and on read. kSealedColumns mirrors those place
 * builders so that ForEachSealedValue can walk every sealed blob.
 */
#include "storage/sealed.h"

namespace devbackend {
namespace {

std::string Place(std::string_view column, std::string_view row) {
  // Joins the two parts with '/': column "documents.text" and row "abc" give "documents.text/abc".
  std::string out(column);
  out += '/';
  out += row;
  return out;
}

// Digest input: a purpose, then the parts, each ended by a NUL byte, which
// no text part holds, so different parts never give the same input.
std::string DigestInput(std::string_view purpose, std::string_view a, std::string_view b) {
  std::string out(purpose);
  out += '\0';
  out += a;
  out += '\0';
  out += b;
  return out;
}

}  // namespace

std::string DocumentTextPlace(std::string_view document_id) {
  return Place("documents.text", document_id);
}
std::string DetectionTextPlace(std::string_view detection_id) {
  return Place("detections.text", detection_id);
}
std::string AnonymizedTextPlace(std::string_view document_id) {
  return Place("anonymizations.anonymized_text", document_id);
}
std::string MappingValuePlace(std::string_view project_id, std::string_view placeholder) {
  // The row part nests project and placeholder: project p1 with placeholder [PERSON_1] gives
  // mapping_entries.original_text/p1/[PERSON_1].
  return Place("mapping_entries.original_text", Place(project_id, placeholder));
}
std::string LabelSurfacePlace(std::string_view label_id) {
  return Place("entity_labels.surface", label_id);
}

// Each place function must return the same string as the matching *Place builder, or walked values
// would not open under their place. An extra of "''" selects an empty literal, which those
// functions ignore.
const std::array<SealedColumn, 5> kSealedColumns = {{
    {"documents", "text", "id", "''", [](const std::string& id, const std::string&) { return DocumentTextPlace(id); }},
    {"detections", "text", "id", "''",
     [](const std::string& id, const std::string&) { return DetectionTextPlace(id); }},
    {"anonymizations", "anonymized_text", "document_id", "''",
     [](const std::string& id, const std::string&) { return AnonymizedTextPlace(id); }},
    {"mapping_entries", "original_text", "project_id", "placeholder",
     [](const std::string& project, const std::string& placeholder) { return MappingValuePlace(project, placeholder); }},
    {"entity_labels", "surface", "id", "''",
     [](const std::string& id, const std::string&) { return LabelSurfacePlace(id); }},
}};

void ForEachSealedValue(Connection& c,
                        const std::function<bool(std::string_view sealed, const std::string& place)>& each) {
  bool more = true;
  for (const SealedColumn& column : kSealedColumns) {
    const std::string value = column.column;
    // Only BLOB cells are visited, so NULL values are skipped.
    c.Query(std::string("SELECT ") + column.row_key + ", " + column.extra + ", " + value + " FROM " + column.table +
                " WHERE typeof(" + value + ") = 'blob'",
            {}, [&](const Row& r) {
              // The remaining rows are stepped over without reading their values.
              if (more) more = each(r.blob(2), column.place(r.text(0), r.text(1)));
            });
    // Once each has returned false, the later columns are not queried.
    if (!more) return;
  }
}

SqlValue Sealed(Connection& c, std::string_view place, std::string_view plain) {
  return Blob{c.RequireKey().Seal(plain, place)};
}

SqlValue OptionalSealed(Connection& c, std::string_view place,
                        const std::optional<std::string>& plain) {
  if (!plain) return nullptr;
  return Sealed(c, place, *plain);
}

std::optional<std::string> TryUnseal(Connection& c, std::string_view place, const Row& r, int col) {
  // With no key held, nothing is tried and the result is nullopt, the same as for a NULL cell.
  if (r.is_null(col) || !c.key()) return std::nullopt;
  const std::string sealed = r.blob(col);
  if (auto plain = c.key()->Open(sealed, place)) return plain;
  // Kept keys are tried in the order the connection lists them, and only after the current key
  // fails.
  for (const DataKey& kept : c.kept_keys()) {
    if (auto plain = kept.Open(sealed, place)) return plain;
  }
  return std::nullopt;
}

std::string Unsealed(Connection& c, std::string_view place, const Row& r, int col) {
  auto plain = TryUnseal(c, place, r, col);
  if (!plain) throw UnopenedValue("a stored value does not open: " + std::string(place));
  return std::move(*plain);
}

std::optional<std::string> OptionalUnsealed(Connection& c, std::string_view place, const Row& r,
                                            int col) {
  // NULL maps to nullopt, while a present value that fails to open still throws through Unsealed.
  if (r.is_null(col)) return std::nullopt;
  return Unsealed(c, place, r, col);
}

SqlValue MappingValueDigest(Connection& c, std::string_view pii_type, std::string_view value) {
  return Blob{c.RequireKey().Digest(DigestInput("mapping value", pii_type, value))};
}

SqlValue SurfaceKeyDigest(Connection& c, std::string_view pii_type, std::string_view surface_key) {
  return Blob{c.RequireKey().Digest(DigestInput("label surface", pii_type, surface_key))};
}

namespace {

SqlValues DigestsUnderHeldKeys(Connection& c, const std::string& input) {
  // The current key comes first, then the kept keys: three held keys give three digests, bound
  // with ParameterList(3) in an IN list.
  SqlValues digests{Blob{c.RequireKey().Digest(input)}};
  for (const DataKey& kept : c.kept_keys()) digests.push_back(Blob{kept.Digest(input)});
  return digests;
}

}  // namespace

SqlValues MappingValueDigests(Connection& c, std::string_view pii_type, std::string_view value) {
  return DigestsUnderHeldKeys(c, DigestInput("mapping value", pii_type, value));
}

SqlValues SurfaceKeyDigests(Connection& c, std::string_view pii_type, std::string_view surface_key) {
  return DigestsUnderHeldKeys(c, DigestInput("label surface", pii_type, surface_key));
}

std::string ParameterList(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

}  // namespace devbackend
