#include "routes/locked_data.h"

#include <array>
#include <string_view>

#include "storage/key_check.h"

namespace devbackend {
namespace {

constexpr std::array<std::string_view, 4> kDataRoutes = {"/api/documents", "/api/projects",
                                                         "/api/anonymization", "/api/batches"};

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

ApiError KeyRecoveryRequired() {
  return {423, "KEY_RECOVERY_REQUIRED",
          "The stored data is encrypted with a key this backend does not hold. Restore the key "
          "backup, or delete all data to start afresh."};
}

Status RequireOpenData(Connection& c) {
  if (CheckKeyAccess(c) != KeyAccess::kOpen) return KeyRecoveryRequired();
  return Ok();
}

Json SecurityStatusJson(Connection& c) {
  return Json{{"has_key", c.key() != nullptr},
              {"key_recovery_needed", CheckKeyAccess(c) != KeyAccess::kOpen}};
}

std::optional<ApiError> RefuseWhileLocked(Services& s, const std::string& path) {
  if (!ReachesStoredData(path)) return std::nullopt;
  auto open = s.db->With([](Connection& c) { return RequireOpenData(c); });
  if (open.ok()) return std::nullopt;
  return open.error();
}

}  // namespace devbackend
