// The secret store on the Secret Service (libsecret): each entry is one item
// of the default collection, found by its "data_dir" and "name" attributes.
//
// libsecret's password calls unlock whatever they touch, with a prompt, and
// read a dismissed prompt as "no such item". Here only Unlock prompts; every
// other call looks at items without unlocking them (the Secret Service
// finds locked items too, and says they are locked), so a locked keyring is
// never taken for an empty one.
#include <libsecret/secret.h>

#include <memory>
#include <vector>

#include "security/secret_store.h"

namespace devbackend {
namespace {

const SecretSchema* BackendSecretSchema() {
  static const SecretSchema schema = {
      "app.tavrin.backend.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"data_dir", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  return &schema;
}

ApiError TakeError(GError* error, const char* fallback) {
  ApiError result = CredentialStoreUnavailable(error && error->message ? error->message : fallback);
  g_clear_error(&error);
  return result;
}

ApiError Locked() { return CredentialStoreUnavailable("the keyring is locked"); }

// GObject references and lists that let go of what they hold.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

class Items {
 public:
  explicit Items(GList* list) : list_(list) {}
  ~Items() { g_list_free_full(list_, g_object_unref); }
  Items(const Items&) = delete;
  Items& operator=(const Items&) = delete;
  std::vector<SecretItem*> all() const {
    std::vector<SecretItem*> out;
    for (GList* l = list_; l; l = l->next) out.push_back(SECRET_ITEM(l->data));
    return out;
  }

 private:
  GList* list_;
};

class SecretServiceStore : public SecretStore {
 public:
  explicit SecretServiceStore(std::string data_dir) : data_dir_(std::move(data_dir)) {}

  ErrorOr<std::optional<std::string>> Read(std::string_view name) override {
    Ref<SecretService> service = TRY(Service());
    const std::unique_ptr<Items> items = TRY(Search(service.get(), std::string(name).c_str()));
    SecretItem* readable = nullptr;
    bool found = false;
    for (SecretItem* item : items->all()) {
      found = true;
      if (!secret_item_get_locked(item)) readable = item;
    }
    if (!found) return std::optional<std::string>();
    if (!readable) return Locked();
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(readable, nullptr, &error)) return TakeError(error, "it cannot be read");
    SecretValue* value = secret_item_get_secret(readable);
    if (!value) return Locked();
    const gchar* text = secret_value_get_text(value);
    std::optional<std::string> out = text ? std::optional<std::string>(text) : std::optional<std::string>("");
    secret_value_unref(value);
    return out;
  }

  Status Write(std::string_view name, std::string_view secret) override {
    Ref<SecretService> service = TRY(Service());
    Ref<SecretCollection> collection = TRY(DefaultCollection(service.get()));
    if (secret_collection_get_locked(collection.get())) return Locked();
    const std::string entry(name);
    const std::string label = "Tavrin backend: " + entry + " of " + data_dir_;
    GHashTable* attributes = Attributes(entry.c_str());
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    SecretItem* item = secret_item_create_sync(collection.get(), BackendSecretSchema(), attributes, label.c_str(),
                                               value, SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!item) return TakeError(error, "it cannot be written");
    g_object_unref(item);
    return Ok();
  }

  Status Remove(std::string_view name) override {
    Ref<SecretService> service = TRY(Service());
    const std::unique_ptr<Items> items = TRY(Search(service.get(), std::string(name).c_str()));
    for (SecretItem* item : items->all()) {
      if (secret_item_get_locked(item)) return Locked();
    }
    for (SecretItem* item : items->all()) {
      GError* error = nullptr;
      if (!secret_item_delete_sync(item, nullptr, &error)) return TakeError(error, "it cannot be changed");
    }
    return Ok();
  }

  Status Unlock() override {
    Ref<SecretService> service = TRY(Service());
    const std::unique_ptr<Items> items = TRY(Search(service.get(), nullptr));
    GList* locked = nullptr;
    for (SecretItem* item : items->all()) {
      if (secret_item_get_locked(item)) locked = g_list_prepend(locked, item);
    }
    Ref<SecretCollection> collection = TRY(DefaultCollection(service.get()));
    if (secret_collection_get_locked(collection.get())) locked = g_list_prepend(locked, collection.get());
    if (!locked) return Ok();
    const guint asked = g_list_length(locked);
    GList* unlocked = nullptr;
    GError* error = nullptr;
    // No cancellable and no deadline: the prompt is the user's to answer.
    secret_service_unlock_sync(service.get(), locked, nullptr, &unlocked, &error);
    g_list_free(locked);
    const guint opened = g_list_length(unlocked);
    g_list_free_full(unlocked, g_object_unref);
    if (error) return TakeError(error, "it cannot be unlocked");
    if (opened < asked) return CredentialStoreUnavailable("the unlock prompt was dismissed");
    return Ok();
  }

 private:
  static ErrorOr<Ref<SecretService>> Service() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) return TakeError(error, "no Secret Service answers");
    return Ref<SecretService>(service);
  }

  // The collection new items go to; a keyring without one would have to
  // ask the user to create it, which only a prompt can.
  static ErrorOr<Ref<SecretCollection>> DefaultCollection(SecretService* service) {
    GError* error = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error) return TakeError(error, "its default keyring cannot be found");
    if (!collection) return CredentialStoreUnavailable("it has no default keyring");
    return Ref<SecretCollection>(collection);
  }

  // This directory's attributes, and the entry's name unless it is null.
  GHashTable* Attributes(const char* name) const {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("data_dir"), const_cast<char*>(data_dir_.c_str()));
    if (name) g_hash_table_insert(attributes, const_cast<char*>("name"), const_cast<char*>(name));
    return attributes;
  }

  // The items of this directory (named `name`, unless null), locked or not,
  // their secrets not loaded: nothing here unlocks or prompts.
  ErrorOr<std::unique_ptr<Items>> Search(SecretService* service, const char* name) const {
    GHashTable* attributes = Attributes(name);
    GError* error = nullptr;
    GList* found =
        secret_service_search_sync(service, BackendSecretSchema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) return TakeError(error, "it cannot be searched");
    return std::make_unique<Items>(found);
  }

  const std::string data_dir_;
};

}  // namespace

std::unique_ptr<SecretStore> OpenSecretServiceStore(const std::filesystem::path& data_dir) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(data_dir), ignored);
  if (absolute.empty()) absolute = std::filesystem::absolute(data_dir).lexically_normal();
  return std::make_unique<SecretServiceStore>(absolute.string());
}

}  // namespace devbackend
