// The detection runs under way, at most one per document.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace devbackend {

class DetectionRuns {
 public:
  struct Ticket {
    std::string run_id;
    // Set when a forced run took the document over; the run then stops.
    std::shared_ptr<std::atomic<bool>> superseded;
  };

  // Registers a new run for the document. While another run is active, this
  // fails unless `force`, which marks the active run superseded and
  // registers the new one in its place.
  std::optional<Ticket> Begin(const std::string& document_id, bool force);
  // Whether `run_id` is still the document's registered run.
  bool IsCurrent(const std::string& document_id, const std::string& run_id) const;
  // Unregisters the run if it is still the document's run.
  void End(const std::string& document_id, const std::string& run_id);

 private:
  mutable std::mutex mu_;
  std::map<std::string, Ticket> active_;
};

}  // namespace devbackend
