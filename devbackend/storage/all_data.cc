#include "storage/all_data.h"

#include "storage/processing_log.h"
#include "storage/projects.h"
#include "storage/settings.h"

namespace devbackend {

DeletedData DeleteAllData(Connection& c) {
  DeletedData deleted;
  deleted.documents = c.QueryInt("SELECT COUNT(*) FROM documents").value_or(0);
  deleted.projects =
      c.QueryInt("SELECT COUNT(*) FROM projects WHERE id <> ?", {std::string(kDefaultProjectId)})
          .value_or(0);
  // Documents, findings, anonymizations, mapping entries, labels and batches
  // go with their projects.
  c.Execute("DELETE FROM projects");
  c.Execute("DELETE FROM rules");
  c.Execute("DELETE FROM profiles");
  ClearLog(c);
  EnsureDefaultProject(c);
  StoreSetting(c, "key_backup_done", "false");
  return deleted;
}

}  // namespace devbackend
