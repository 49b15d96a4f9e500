/*
 * Tracks under one mutex the run registered for each document. Begin registers a run or, when
 * forced, takes over the document by setting the old run's shared superseded flag; IsCurrent and
 * End compare run ids, so only the registered run counts or unregisters.
 */
#include "app/detection_runs.h"

#include "core/ids.h"

namespace devbackend {

std::optional<DetectionRuns::Ticket> DetectionRuns::Begin(const std::string& document_id,
                                                          bool force) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = active_.find(document_id);
  if (it != active_.end()) {
    if (!force) return std::nullopt;
    // The flag is shared, so the old run still sees it after its ticket is erased.
    it->second.superseded->store(true);
    active_.erase(it);
  }
  Ticket t{NewUuid(), std::make_shared<std::atomic<bool>>(false)};
  active_.emplace(document_id, t);
  return t;
}

bool DetectionRuns::IsCurrent(const std::string& document_id, const std::string& run_id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = active_.find(document_id);
  return it != active_.end() && it->second.run_id == run_id;
}

void DetectionRuns::End(const std::string& document_id, const std::string& run_id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = active_.find(document_id);
  // The run id check keeps a superseded run that ends late from removing its successor's
  // registration.
  if (it != active_.end() && it->second.run_id == run_id) active_.erase(it);
}

}  // namespace devbackend
