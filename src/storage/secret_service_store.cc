// The credential store on the Secret Service: each entry is one item of the
// default collection, found by its "service" and "account" attributes; the
// secret is the item's text.
#include <libsecret/secret.h>

#include "storage/credential_store.h"

namespace tavrin {
namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "app.tavrin.native.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  return &schema;
}

webframe::Error take_error(GError* error, const char* fallback) {
  webframe::Error result(error && error->message ? error->message : fallback);
  g_clear_error(&error);
  return result;
}

class SecretServiceStore : public CredentialStore {
 public:
  webframe::ErrorOr<std::optional<std::string>> read_secret(const std::string& service,
                                                           const std::string& account) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service", service.c_str(),
                                                "account", account.c_str(), nullptr);
    if (error) return take_error(error, "the credential store cannot be read");
    if (!secret) return std::optional<std::string>();
    std::string text(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(text));
  }

  webframe::Status write_secret(const std::string& service, const std::string& account,
                                const std::string& secret) override {
    GError* error = nullptr;
    std::string label = service + " " + account;
    gboolean stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 secret.c_str(), nullptr, &error, "service", service.c_str(),
                                                 "account", account.c_str(), nullptr);
    if (!stored || error) return take_error(error, "the credential store cannot be written");
    return {};
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace tavrin
