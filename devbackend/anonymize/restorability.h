// The restorability check: can every anonymized document still be restored
// from its project's mapping? It only reads.
#pragma once

#include "core/json.h"
#include "storage/database.h"

namespace devbackend {

// The wire record RestorabilityReport:
//   checked, ok          anonymized documents looked at, and how many restore
//   findings             documents that do not: document_id, filename,
//                        project_name, status (stale: the findings changed or
//                        the mapping lost a placeholder since the
//                        anonymization; restore_mismatch: restoring does not
//                        give back the original; text_unreadable: a text does
//                        not open with the held key)
//   mapping_findings     projects whose mapping does not open: project_id,
//                        project_name, affected_documents
//   destroyed_projects   projects whose mapping the user destroyed:
//                        project_id, project_name, destroyed_at
// Documents anonymized with a mapping since destroyed are left out: they are
// unrestorable on purpose.
Json RestorabilityReport(Connection& c);

}  // namespace devbackend
