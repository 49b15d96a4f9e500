// The credential store on the Secret Service: each entry is one item of the
// default collection, found by its "service" and "account" attributes; the
// secret is the item's text.
//
// A read finds the entry by those two attributes, locked or not, and unlocks
// it only by asking the user. libsecret's password lookup would not do: it
// adds the schema's name ("xdg:schema") to the search, which GNOME Keyring
// matches on no item of a keyring loaded locked from disk (a login that did
// not unlock it, a daemon started again), and it takes a dismissed unlock
// prompt for "no such item". Both would read a locked keyring as one without
// the entry.
#include <libsecret/secret.h>

#include <functional>
#include <memory>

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

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ServiceRef = std::unique_ptr<SecretService, Unref>;

struct FreeItems {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
// A list of SecretItem, each referenced; null when empty.
using ItemList = std::unique_ptr<GList, FreeItems>;

struct FreeAttributes {
  void operator()(GHashTable* attributes) const { g_hash_table_unref(attributes); }
};
using Attributes = std::unique_ptr<GHashTable, FreeAttributes>;

// The attributes of the entry; the strings stay the caller's.
Attributes entry_attributes(const std::string& service, const std::string& account) {
  Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return attributes;
}

// The Secret Service's errors that libsecret leaves unnamed, as GDBus hands
// them over once they are registered here: else they arrive as a plain
// G_IO_ERROR_DBUS_ERROR, their name already stripped from the message.
enum class ServiceError { NoSession = 1 };

GQuark service_error_domain() {
  static gsize quark = 0;
  static const GDBusErrorEntry entries[] = {
      {static_cast<gint>(ServiceError::NoSession), "org.freedesktop.Secret.Error.NoSession"},
  };
  g_dbus_error_register_error_domain("tavrin-secret-service-error-quark", &quark, entries, G_N_ELEMENTS(entries));
  return static_cast<GQuark>(quark);
}

// Whether `error` says that the daemon a call went to is gone: it ended or
// crashed while the call waited, or before it, or the bus went with it; or
// the call reached a daemon started since, which knows nothing of the
// session libsecret opened with the old one.
bool daemon_gone(const GError* error) {
  return g_error_matches(error, service_error_domain(), static_cast<gint>(ServiceError::NoSession)) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

webframe::Error take_error(GError* error, const char* fallback) {
  webframe::Error result(error && error->message ? error->message : fallback);
  // libsecret keeps one connection to the service for the whole process,
  // addressed to the daemon that answered first: once that daemon is gone,
  // only a new connection reaches the one serving the store now.
  if (error && daemon_gone(error)) secret_service_disconnect();
  g_clear_error(&error);
  return result;
}

// The entry exists but its keyring stays locked; `error`, when there is one,
// says why unlocking failed.
webframe::Error locked(GError* error = nullptr) {
  if (!error) return webframe::Error("the keyring is locked");
  return webframe::Error("the keyring is locked: " + take_error(error, "it cannot be unlocked").message());
}

// Makes `call` on the process's connection to the Secret Service, a session
// open on it; the call answers whether it succeeded, and else sets its
// error. A call that finds the daemon gone is made once more, on a new
// connection: a daemon started again since the last call (by the session
// after a crash, or by the bus on demand) is reached only so. `service` is
// let go of before the connection is asked for again, or the old one would
// be handed back; it holds the connection the call succeeded on.
//
// Reads and writes share this one connection object. libsecret's password
// calls keep another, which a read that never saw the old daemon would not
// renew: after a restart it would go on sending the old daemon's session.
webframe::Status on_current_daemon(ServiceRef& service, const std::function<bool(SecretService*, GError**)>& call,
                                   const char* fallback) {
  // Registered before a call can answer with one of them.
  (void)service_error_domain();
  for (int attempt = 1;; ++attempt) {
    GError* error = nullptr;
    service.reset();
    service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (service && call(service.get(), &error) && !error) return {};
    const bool again = attempt == 1 && daemon_gone(error);
    webframe::Error failure = take_error(error, fallback);
    if (!again) return failure;
  }
}

// The first item of `items` that is unlocked, or null.
SecretItem* first_unlocked(GList* items) {
  for (GList* item = items; item; item = item->next) {
    if (!secret_item_get_locked(SECRET_ITEM(item->data))) return SECRET_ITEM(item->data);
  }
  return nullptr;
}

// The items of `locked_items` that the user unlocks when asked: a prompt,
// as libsecret's lookup shows, waited for without a time limit since only
// the user can answer it. Fails when it unlocked none (the prompt was
// dismissed, or no prompter could show it).
webframe::ErrorOr<ItemList> unlock(SecretService* service, GList* locked_items) {
  GList* unlocked = nullptr;
  GError* error = nullptr;
  secret_service_unlock_sync(service, locked_items, nullptr, &unlocked, &error);
  ItemList items(unlocked);
  if (error) return locked(error);
  if (!items) return locked();
  return items;
}

// The secret of `item`, an unlocked item.
webframe::ErrorOr<std::optional<std::string>> load_secret(SecretItem* item) {
  GError* error = nullptr;
  if (!secret_item_load_secret_sync(item, nullptr, &error)) {
    return take_error(error, "the credential store cannot be read");
  }
  SecretValue* value = secret_item_get_secret(item);
  // Locked again since it was found: the service sends no secret.
  if (!value) return locked();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string text(bytes, length);
  secret_value_unref(value);
  return std::optional<std::string>(std::move(text));
}

class SecretServiceStore : public CredentialStore {
 public:
  webframe::ErrorOr<std::optional<std::string>> read_secret(const std::string& service,
                                                           const std::string& account) override {
    const Attributes attributes = entry_attributes(service, account);
    // Found without the schema's name, locked or not, their secrets not
    // loaded: the search neither unlocks nor prompts.
    ServiceRef secret_service;
    ItemList items;
    TRY(on_current_daemon(
        secret_service,
        [&](SecretService* connected, GError** error) {
          items.reset(
              secret_service_search_sync(connected, nullptr, attributes.get(), SECRET_SEARCH_ALL, nullptr, error));
          return *error == nullptr;
        },
        "the credential store cannot be searched"));
    if (!items) return std::optional<std::string>();
    if (SecretItem* readable = first_unlocked(items.get())) return load_secret(readable);
    const ItemList unlocked = TRY(unlock(secret_service.get(), items.get()));
    return load_secret(SECRET_ITEM(unlocked->data));
  }

  // Stored with the schema, so that the item carries its name as
  // libsecret's password calls store it; an item with the same attributes
  // is replaced. A locked keyring asks the user to unlock it.
  webframe::Status write_secret(const std::string& service, const std::string& account,
                                const std::string& secret) override {
    const Attributes attributes = entry_attributes(service, account);
    const std::string label = service + " " + account;
    const std::unique_ptr<SecretValue, decltype(&secret_value_unref)> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"), &secret_value_unref);
    ServiceRef secret_service;
    return on_current_daemon(
        secret_service,
        [&](SecretService* connected, GError** error) {
          return secret_service_store_sync(connected, credential_schema(), attributes.get(),
                                           SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                           error) != FALSE;
        },
        "the credential store cannot be written");
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace tavrin
