/*
 * Serves the HTTP routes that create, list, read, update and delete upload batches and their
 * items. A POST checks the item list, then the file sizes and free disk space, before any database
 * work, and creates the batch in a transaction once the project is found. Reads run inside the
 * database's With call and writes inside Transaction. Handlers that take a batch id turn a missing
 * batch into a BATCH_NOT_FOUND error through RequireBatch. Status values are checked against fixed
 * word lists before the database is touched.
 */
#include <filesystem>
#include <set>

#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "storage/batches.h"

namespace devbackend {
namespace {

// Per-file ceiling of 50 MiB, which is 52,428,800 bytes; the ll suffix keeps the product in 64-bit
// arithmetic.
constexpr int64_t kMaxFileBytes = 50ll * 1024 * 1024;
// Upper bound on items per batch, the same count that ParseItems' error text names.
constexpr size_t kMaxItems = 1000;

// Builds the 422 BATCH_PREFLIGHT_FAILED error that Preflight returns when it refuses a batch
// before storage.
ApiError PreflightFailed(const std::string& detail) {
  return {422, "BATCH_PREFLIGHT_FAILED", detail};
}

// Reads body.items into NewBatchItems and returns at the first bad entry, so a batch is either
// valid as a whole or refused. An absent, non-array or empty list fails, and so does one with more
// than 1000 entries. Duplicate filenames are accepted.
ErrorOr<std::vector<NewBatchItem>> ParseItems(const Json& body) {
  auto it = body.find("items");
  if (it == body.end() || !it->is_array() || it->empty() || it->size() > kMaxItems) {
    return Invalid("items must be a list of 1 to 1000 files");
  }
  std::vector<NewBatchItem> items;
  for (const Json& item : *it) {
    if (!item.is_object()) return Invalid("every item needs filename and size_bytes");
    // A missing or non-string filename returns StringMember's error before the size is looked at.
    const std::string filename = TRY(StringMember(item, "filename"));
    auto size = item.find("size_bytes");
    // is_number_integer refuses values such as 1.5, so get<int64_t> only sees whole numbers.
    if (filename.empty() || size == item.end() || !size->is_number_integer() ||
        size->get<int64_t>() < 0) {
      return Invalid("every item needs a filename and a size_bytes of at least 0");
    }
    items.push_back({filename, size->get<int64_t>()});
  }
  return items;
}

// Refuses a batch up front that could not be stored whole: a file over the
// document size limit, or more bytes than the data directory's disk holds.
Status Preflight(const std::vector<NewBatchItem>& items, const std::filesystem::path& data_dir) {
  int64_t total = 0;
  for (const NewBatchItem& item : items) {
    if (item.size_bytes > kMaxFileBytes) {
      return PreflightFailed(item.filename + " is larger than 50 MB.");
    }
    // With at most 1000 items of at most 52,428,800 bytes each, the total stays near 52.4 GB at
    // most, well inside int64_t.
    total += item.size_bytes;
  }
  // The non-throwing overload fills ec instead of throwing. When the space query fails, the disk
  // check is skipped and the batch passes.
  std::error_code ec;
  const auto space = std::filesystem::space(data_dir, ec);
  // total is never negative here, so casting it to uintmax_t keeps its value.
  if (!ec && static_cast<uintmax_t>(total) > space.available) {
    return PreflightFailed("There is not enough free disk space for these files.");
  }
  return Ok();
}

// Loads a batch by id and turns a miss into BATCH_NOT_FOUND, so callers can TRY the result.
ErrorOr<Batch> RequireBatch(Connection& c, const std::string& id) {
  auto b = FindBatch(c, id);
  if (!b) return NotFound("BATCH_NOT_FOUND", "Batch not found.");
  return *b;
}

}  // namespace

// The lambdas capture s by reference, so s must outlive the router.
void RegisterBatchRoutes(Router& r, Services& s) {
  r.Post("/api/batches", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json body = TRY(req.JsonObject());
    const std::string project_id = TRY(StringMember(body, "project_id"));
    const std::vector<NewBatchItem> items = TRY(ParseItems(body));
    // Example: two items of 30 MB each pass the 50 MB file limit, but the disk must have 60 MB
    // available. A refused batch never opens a transaction.
    TRY(Preflight(items, s.config.data_dir));
    return s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      // The project lookup and the batch creation share one transaction.
      TRY(RequireProject(c, project_id));
      return BatchJson(CreateBatch(c, project_id, items));
    });
  });

  r.Get("/api/batches", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    // A missing filter becomes an empty string and is passed to ListBatches unchanged.
    const std::string project_id = req.query("project_id").value_or("");
    const std::string status = req.query("status").value_or("");
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      Json list = Json::array();
      for (const Batch& b : ListBatches(c, project_id, status)) list.push_back(BatchJson(b));
      return Json{{"batches", list}};
    });
  });

  r.Get("/api/batches/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return s.db->With(
        [&](Connection& c) -> ErrorOr<Json> { return BatchJson(TRY(RequireBatch(c, req.param("id")))); });
  });

  r.Patch("/api/batches/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json body = TRY(req.JsonObject());
    const std::string status = TRY(StringMember(body, "status"));
    // Only these three statuses can be set through this route; any other value is refused before
    // the database is touched.
    if (status != "running" && status != "completed" && status != "cancelled") {
      return Invalid("status must be running, completed or cancelled");
    }
    return s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      Batch b = TRY(RequireBatch(c, req.param("id")));
      SetBatchStatus(c, b.id, status);
      // The in-memory copy is updated to match what SetBatchStatus wrote, so the response shows
      // the new status without a second read.
      b.status = status;
      return BatchJson(b);
    });
  });

  r.Patch("/api/batches/{id}/items/{item}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    // The allowed item statuses, built once on the first call.
    static const std::set<std::string> kStatuses = {"queued", "uploaded", "detecting", "detected",
                                                    "failed"};
    const Json body = TRY(req.JsonObject());
    const std::string status = TRY(StringMember(body, "status"));
    const auto error_code = TRY(OptionalStringMember(body, "error_code"));
    if (!kStatuses.count(status)) {
      return Invalid("status must be queued, uploaded, detecting, detected or failed");
    }
    // error_code may be absent. When it is present, it is capped at 64 by size(), which counts
    // bytes, not characters.
    if (error_code && error_code->size() > 64) return Invalid("error_code is limited to 64 characters");
    return s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      Batch b = TRY(RequireBatch(c, req.param("id")));
      // Items are matched by id only within the named batch, so an item id from another batch
      // gives BATCH_ITEM_NOT_FOUND. The copy in b is edited so that the returned JSON shows the
      // change.
      for (BatchItem& item : b.items) {
        if (item.id != req.param("item")) continue;
        item.status = status;
        item.error_code = error_code;
        UpdateBatchItem(c, b.id, item);
        return BatchJson(b);
      }
      return NotFound("BATCH_ITEM_NOT_FOUND", "Batch item not found.");
    });
  });

  r.Delete("/api/batches/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      // The batch must exist first, so an unknown id gives BATCH_NOT_FOUND instead of reporting a
      // deletion.
      const Batch b = TRY(RequireBatch(c, req.param("id")));
      DeleteBatch(c, b.id);
      return Json{{"deleted", true}};
    });
  });
}

}  // namespace devbackend
