/*
 * Decides whether the integration setting is on by reading its JSON record from a credential
 * store, treating every failure as off.
 */
#include "integration_setting.h"

#include "webframe/json.h"

namespace tavrin {

bool read_integration_enabled(CredentialStore& store) {
  auto secret = store.read_secret(kIntegrationCredentialService, kIntegrationCredentialAccount);
  // A read error and a missing entry both mean off.
  if (secret.is_error() || !secret.value()) return false;
  // Text that does not parse yields a value that is not an object, so it is caught by the object
  // check.
  webframe::Json record = webframe::Json::parse(*secret.value(), nullptr, false);
  if (!record.is_object()) return false;
  auto enabled = record.find("enabled");
  if (enabled == record.end() || !enabled->is_boolean()) return false;
  return enabled->get<bool>();
}

}  // namespace tavrin
