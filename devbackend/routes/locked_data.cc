/*
 * Decides whether a request may reach sealed data. RefuseWhileLocked first filters paths by
 * prefix, then asks RequireOpenData through the database's With access. SecurityStatusJson reports
 * the same key state as flags.
 */
#include "routes/locked_data.h"

#include <array>
#include <string_view>

#include "storage/key_check.h"

namespace devbackend {
namespace {

constexpr std::array<std::string_view, 4> kDataRoutes = {"/api/documents", "/api/projects",
                                                         "/api/anonymization", "/api/batches"};

// Matches whole path segments only: "/api/batches" and "/api/batches/7" match, while
// "/api/batchesX" does not.
bool ReachesStoredData(const std::string& path) {
  for (std::string_view prefix : kDataRoutes) {
    if (path.compare(0, prefix.size(), prefix) == 0 &&
        (path.size() == prefix.size() || path[prefix.size()] == '/')) {
      return true;
    }
  }
  return false;
}

}  // namespace

Status RequireOpenData(Connection& c) {
  // The unreachable key is checked before the key itself, so that case yields 503 rather than 423.
  if (c.key_unreachable()) {
    return CredentialStoreUnavailable("the database key cannot be read; the stored data is unchanged");
  }
  if (CheckKeyAccess(c) != KeyAccess::kOpen) return KeyRecoveryRequired();
  return Ok();
}

Json SecurityStatusJson(Connection& c, bool key_not_in_place) {
  const bool unreachable = c.key_unreachable();
  // key_recovery_needed is forced false while the key is unreachable, so it and
  // credential_store_unavailable are never both true.
  Json status{{"has_key", c.key() != nullptr},
              {"key_recovery_needed", !unreachable && CheckKeyAccess(c) != KeyAccess::kOpen},
              {"credential_store_unavailable", unreachable}};
  if (key_not_in_place) status["key_backup_needed"] = true;
  return status;
}

std::optional<ApiError> RefuseWhileLocked(Services& s, const std::string& path) {
  if (!ReachesStoredData(path)) return std::nullopt;
  auto open = s.db->With([&](Connection& c) { return RequireOpenData(c); });
  if (open.ok()) return std::nullopt;
  return open.error();
}

}  // namespace devbackend
