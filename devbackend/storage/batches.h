// Batches: several files registered up front, uploaded and detected one by
// one, with each item's outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "storage/database.h"

namespace devbackend {

struct BatchItem {
  std::string id;
  int64_t position = 0;
  std::string filename;
  int64_t size_bytes = 0;
  std::string status = "queued";  // queued, uploaded, detecting, detected, failed
  std::optional<std::string> document_id;
  std::optional<std::string> error_code;
};

struct Batch {
  std::string id;
  std::string project_id;
  std::string status = "running";  // running, completed, cancelled
  std::string created_at;
  std::vector<BatchItem> items;  // by position
};

struct NewBatchItem {
  std::string filename;
  int64_t size_bytes = 0;
};

Batch CreateBatch(Connection& c, const std::string& project_id,
                  const std::vector<NewBatchItem>& items);
std::optional<Batch> FindBatch(Connection& c, const std::string& id);
// Newest first; a filter left empty matches every batch.
std::vector<Batch> ListBatches(Connection& c, const std::string& project_id,
                               const std::string& status);
void SetBatchStatus(Connection& c, const std::string& id, const std::string& status);
void UpdateBatchItem(Connection& c, const std::string& batch_id, const BatchItem& item);
void DeleteBatch(Connection& c, const std::string& id);
// The batch that holds an item, and the item.
std::optional<std::pair<Batch, BatchItem>> FindBatchItem(Connection& c,
                                                         const std::string& item_id);

Json BatchJson(const Batch& b);

}  // namespace devbackend
