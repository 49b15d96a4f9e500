/*
 * Implements CredentialStore on the Secret Service through libsecret's synchronous password calls.
 * Both calls look entries up by the string attributes "service" and "account" under one schema
 * whose name is not matched. A GError from libsecret becomes a webframe::Error carrying its
 * message.
 */
#include "credential_store_secret_service.h"

#include <libsecret/secret.h>

namespace tavrin {
namespace {

// Name matching is off so that entries are found by their two attributes
// alone, whatever schema name another tool stored them under.
const SecretSchema* schema() {
  // The attribute list ends with a null-named entry, which is how libsecret finds its end; the
  // trailing zeros and nulls fill the reserved fields.
  static const SecretSchema kSchema = {
      "de.tavrin.desktop.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

// Takes ownership of the GError and frees it after copying the message; a null error or message
// yields a generic text.
webframe::Error take_error(GError* error) {
  std::string message = error && error->message ? error->message : "unknown Secret Service error";
  g_clear_error(&error);
  return webframe::Error(std::move(message));
}

}  // namespace

webframe::ErrorOr<std::optional<std::string>> SecretServiceCredentialStore::read(std::string_view service,
                                                                                std::string_view account) {
  std::string service_text(service), account_text(account);
  GError* error = nullptr;
  // The null argument is the cancellable, so the call blocks until the bus answers. The attribute
  // pairs end with nullptr.
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_text.c_str(),
                                              "account", account_text.c_str(), nullptr);
  if (error) return take_error(error);
  // No error and no secret means no matching entry, which is reported as an empty optional.
  if (!secret) return std::optional<std::string>();
  std::optional<std::string> text(secret);
  // The secret is copied into the optional before being released through libsecret's own free
  // function.
  secret_password_free(secret);
  return text;
}

webframe::Status SecretServiceCredentialStore::write(std::string_view service, std::string_view account,
                                                     std::string_view secret) {
  std::string service_text(service), account_text(account), secret_text(secret);
  // The visible label is the service and the account joined by a space, for example "tavrin-native
  // integration-settings-v1".
  std::string label = service_text + " " + account_text;
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                               secret_text.c_str(), nullptr, &error, "service",
                                               service_text.c_str(), "account", account_text.c_str(), nullptr);
  if (error) return take_error(error);
  // A false result without a GError still counts as a failure, with a fixed message.
  if (!stored) return webframe::Error("the Secret Service did not store the entry");
  return {};
}

}  // namespace tavrin
