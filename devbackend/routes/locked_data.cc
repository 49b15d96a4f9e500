#include "routes/locked_data.h"

#include <array>
#include <string_view>

#include "storage/key_check.h"
#include "storage/legacy_upgrade.h"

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

// No key is held because the credential store did not answer.
bool KeyUnreachable(const Services& s, Connection& c) { return !c.key() && s.keys->unreachable(); }

}  // namespace

ApiError KeyRecoveryRequired() {
  return {423, "KEY_RECOVERY_REQUIRED",
          "The stored data is encrypted with a key this backend does not hold. Restore the key "
          "backup, or delete all data to start afresh."};
}

Status RequireOpenData(const Services& s, Connection& c) {
  if (KeyUnreachable(s, c)) {
    return CredentialStoreUnavailable("the database key cannot be read; the stored data is unchanged");
  }
  if (CheckKeyAccess(c) != KeyAccess::kOpen) return KeyRecoveryRequired();
  return Ok();
}

void HoldKey(Connection& c, DataKey key) {
  c.set_key(std::move(key));
  UpgradeLegacySeals(c);
}

void RetryUnreachableKey(Services& s) {
  if (!s.keys->unreachable()) return;
  if (s.db->With([](Connection& c) { return c.key() != nullptr; })) return;
  std::optional<DataKey> key = s.keys->Retry();
  if (!key) return;
  s.db->Transaction([&](Connection& c) {
    // A key restored meanwhile is the newer word.
    if (!c.key()) HoldKey(c, std::move(*key));
    return 0;
  });
}

Json SecurityStatusJson(const Services& s, Connection& c) {
  const bool unreachable = KeyUnreachable(s, c);
  return Json{{"has_key", c.key() != nullptr},
              {"key_recovery_needed", !unreachable && CheckKeyAccess(c) != KeyAccess::kOpen},
              {"credential_store_unavailable", unreachable}};
}

std::optional<ApiError> RefuseWhileLocked(Services& s, const std::string& path) {
  if (!ReachesStoredData(path)) return std::nullopt;
  RetryUnreachableKey(s);
  auto open = s.db->With([&](Connection& c) { return RequireOpenData(s, c); });
  if (open.ok()) return std::nullopt;
  return open.error();
}

}  // namespace devbackend
