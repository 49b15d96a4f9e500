/*
 * Keeps batches and their items in the batches and batch_items tables. CreateBatch writes one
 * batch and one item per given file. Later calls change batch and item statuses in place.
 * FindBatch and ListBatches return batches with their items loaded by a second query per batch.
 * FindBatchItem goes from an item's id to its batch, and BatchJson renders a loaded batch with
 * absent ids and error codes as null.
 */
#include "storage/batches.h"

#include "core/ids.h"

namespace devbackend {
namespace {

// Rows come in position order, so Batch.items stays sorted by position; a batch without items
// yields an empty vector.
std::vector<BatchItem> LoadItems(Connection& c, const std::string& batch_id) {
  std::vector<BatchItem> items;
  c.Query(
      "SELECT id, position, filename, size_bytes, status, document_id, error_code "
      "FROM batch_items WHERE batch_id = ? ORDER BY position",
      {batch_id}, [&](const Row& r) {
        // Columns 5 and 6 may be NULL and then become absent optionals.
        items.push_back({r.text(0), r.integer(1), r.text(2), r.integer(3), r.text(4),
                         r.optional_text(5), r.optional_text(6)});
      });
  return items;
}

}  // namespace

Batch CreateBatch(Connection& c, const std::string& project_id,
                  const std::vector<NewBatchItem>& items) {
  Batch b;
  b.id = NewUuid();
  b.project_id = project_id;
  b.created_at = NowIso();
  // b.status and item.status keep their struct defaults, so new rows start as "running" and
  // "queued".
  c.Execute("INSERT INTO batches (id, project_id, status, created_at) VALUES (?, ?, ?, ?)",
            {b.id, b.project_id, b.status, b.created_at});
  for (size_t i = 0; i < items.size(); ++i) {
    BatchItem item;
    item.id = NewUuid();
    // The position is the index in the given list, so the third file gets position 2.
    item.position = static_cast<int64_t>(i);
    item.filename = items[i].filename;
    item.size_bytes = items[i].size_bytes;
    c.Execute(
        "INSERT INTO batch_items (id, batch_id, position, filename, size_bytes, status) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {item.id, b.id, item.position, item.filename, item.size_bytes, item.status});
    b.items.push_back(std::move(item));
  }
  return b;
}

std::optional<Batch> FindBatch(Connection& c, const std::string& id) {
  std::optional<Batch> out;
  c.Query("SELECT id, project_id, status, created_at FROM batches WHERE id = ?", {id},
          [&](const Row& r) { out = Batch{r.text(0), r.text(1), r.text(2), r.text(3), {}}; });
  // Items are loaded only when the id matched a batch; the id is the primary key, so at most one
  // row sets out.
  if (out) out->items = LoadItems(c, out->id);
  return out;
}

std::vector<Batch> ListBatches(Connection& c, const std::string& project_id,
                               const std::string& status) {
  std::vector<Batch> out;
  // An empty filter makes its "? = ''" test true, so that condition matches every row, which is
  // why each filter is bound twice; rowid orders batches with equal created_at, latest insert
  // first.
  c.Query(
      "SELECT id, project_id, status, created_at FROM batches "
      "WHERE (? = '' OR project_id = ?) AND (? = '' OR status = ?) "
      "ORDER BY created_at DESC, rowid DESC",
      {project_id, project_id, status, status},
      [&](const Row& r) { out.push_back({r.text(0), r.text(1), r.text(2), r.text(3), {}}); });
  for (Batch& b : out) b.items = LoadItems(c, b.id);
  return out;
}

void SetBatchStatus(Connection& c, const std::string& id, const std::string& status) {
  c.Execute("UPDATE batches SET status = ? WHERE id = ?", {status, id});
}

// Matching batch_id as well means an item id from another batch changes no row.
void UpdateBatchItem(Connection& c, const std::string& batch_id, const BatchItem& item) {
  c.Execute(
      "UPDATE batch_items SET status = ?, document_id = ?, error_code = ? "
      "WHERE batch_id = ? AND id = ?",
      {item.status, OptionalText(item.document_id), OptionalText(item.error_code), batch_id,
       item.id});
}

void DeleteBatch(Connection& c, const std::string& id) {
  // Its items go with it through ON DELETE CASCADE, since the connection turns foreign_keys on.
  c.Execute("DELETE FROM batches WHERE id = ?", {id});
}

std::optional<std::pair<Batch, BatchItem>> FindBatchItem(Connection& c,
                                                         const std::string& item_id) {
  std::optional<std::string> batch_id;
  c.Query("SELECT batch_id FROM batch_items WHERE id = ?", {item_id},
          [&](const Row& r) { batch_id = r.text(0); });
  if (!batch_id) return std::nullopt;
  auto batch = FindBatch(c, *batch_id);
  if (!batch) return std::nullopt;
  // Returns copies of the batch and the item; nullopt if the item is no longer among the batch's
  // items.
  for (const BatchItem& item : batch->items) {
    if (item.id == item_id) return std::make_pair(*batch, item);
  }
  return std::nullopt;
}

Json BatchJson(const Batch& b) {
  Json items = Json::array();
  for (const BatchItem& i : b.items) {
    items.push_back(Json{{"id", i.id},
                         {"position", i.position},
                         {"filename", i.filename},
                         {"size_bytes", i.size_bytes},
                         {"status", i.status},
                         {"document_id", OrNull(i.document_id)},
                         {"error_code", OrNull(i.error_code)}});
  }
  return Json{{"id", b.id},
              {"project_id", b.project_id},
              {"status", b.status},
              {"created_at", b.created_at},
              {"items", items}};
}

}  // namespace devbackend
