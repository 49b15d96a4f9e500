// The secret store on the Secret Service (libsecret): each entry is one item
// of the default collection, found by its "data_dir" and "name" attributes.
//
// libsecret's password calls unlock whatever they touch, with a prompt, and
// read a dismissed prompt as "no such item". Here only Unlock prompts; every
// other call looks at items without unlocking them (the Secret Service
// finds locked items too, and says they are locked), so a locked keyring is
// never taken for an empty one.
#include <libsecret/secret.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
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

// Whether `error` says that the daemon the call went to is gone: it ended
// or crashed while the call waited, or was gone before it. libsecret keeps
// one connection to the service for the whole process, addressed to the
// daemon that answered first; a daemon started again in its place (by the
// session, or by the bus on the next call) has another address.
bool DaemonGone(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

// Whether `error` says that the item a call went to is no longer there:
// another call removed it after it was found.
bool ItemGone(const GError* error) {
  return g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
}

// How often a search, or a read, looks for its items where one found went
// away.
constexpr int kSearches = 3;

ApiError TakeError(GError* error, const char* fallback) {
  ApiError result = CredentialStoreUnavailable(error && error->message ? error->message : fallback);
  // The next call connects again and finds whoever serves the store now;
  // calls under way keep the connection they hold.
  if (error && DaemonGone(error)) secret_service_disconnect();
  g_clear_error(&error);
  return result;
}

ApiError Locked() { return CredentialStoreUnavailable("the keyring is locked"); }

// How long the store took to answer its last calls made with a deadline. A
// machine that is busy slows every answer; a store that stalls gives none.
// So a call waits for kCallDeadline, or, where the store has been slower
// than that lately, for kSlack times its slowest recent answer, up to
// kDeadlineCap (security/secret_store.h).
class AnswerTimes {
 public:
  std::chrono::milliseconds Limit() const {
    std::lock_guard lock(mu_);
    std::chrono::milliseconds slowest{0};
    for (const auto took : recent_) slowest = std::max(slowest, took);
    return std::clamp(kSlack * slowest, kCallDeadline, kDeadlineCap);
  }
  void Record(std::chrono::milliseconds took) {
    std::lock_guard lock(mu_);
    recent_[next_++ % recent_.size()] = took;
  }

 private:
  mutable std::mutex mu_;
  std::array<std::chrono::milliseconds, 16> recent_{};
  size_t next_ = 0;
};

// A call's deadline: its cancellable is cancelled once its limit has
// passed, unless the call ended first. A cancelled D-Bus call returns at
// once; what the daemon does with a request it already received is up to
// it. Calls made in the background have none (BackgroundCalls), unless they
// are to be short (ShortDeadlineCalls, which also ignore what slow answers
// taught); a StallLimit of the thread shortens any. How long an answered
// call with a deadline took goes to `times`.
class Deadline {
 public:
  explicit Deadline(AnswerTimes& times)
      : cancellable_(g_cancellable_new()), times_(times), started_(std::chrono::steady_clock::now()) {
    const bool short_deadline = ShortDeadlineCalls::active();
    if (BackgroundCalls::active() && !short_deadline) return;
    const auto end = WaitEnd(short_deadline ? kCallDeadline : times.Limit());
    watched_ = true;
    watch_ = std::thread([this, end] {
      std::unique_lock lock(mu_);
      if (!ended_.wait_until(lock, end, [&] { return done_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    ended_.notify_all();
    if (watch_.joinable()) watch_.join();
    if (!g_cancellable_is_cancelled(cancellable_)) {
      StallLimit::Answered();
      if (watched_) {
        times_.Record(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_));
      }
    }
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  AnswerTimes& times_;
  const std::chrono::steady_clock::time_point started_;
  bool watched_ = false;
  std::mutex mu_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watch_;
};

// The error of a call that failed, or did not answer by its deadline.
ApiError CallError(GError* error, const Deadline& deadline, const char* fallback) {
  if (g_cancellable_is_cancelled(deadline.cancellable())) {
    g_clear_error(&error);
    return CredentialStoreUnavailable("it did not answer in time");
  }
  return TakeError(error, fallback);
}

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
    const Deadline deadline(times_);
    Ref<SecretService> service = TRY(Service(deadline));
    // An item removed by another call between the search and the read is
    // looked for again: the entry may have been written anew meanwhile.
    for (int search = 1;; ++search) {
      const std::unique_ptr<Items> items = TRY(Search(service.get(), std::string(name).c_str(), deadline));
      SecretItem* readable = nullptr;
      bool found = false;
      for (SecretItem* item : items->all()) {
        found = true;
        if (!secret_item_get_locked(item)) readable = item;
      }
      if (!found) return std::optional<std::string>();
      if (!readable) return Locked();
      GError* error = nullptr;
      if (!secret_item_load_secret_sync(readable, deadline.cancellable(), &error)) {
        if (search < kSearches && ItemGone(error)) {
          g_clear_error(&error);
          continue;
        }
        return CallError(error, deadline, "it cannot be read");
      }
      SecretValue* value = secret_item_get_secret(readable);
      if (!value) return Locked();
      const gchar* text = secret_value_get_text(value);
      std::optional<std::string> out = text ? std::optional<std::string>(text) : std::optional<std::string>("");
      secret_value_unref(value);
      return out;
    }
  }

  Status Write(std::string_view name, std::string_view secret) override {
    const Deadline deadline(times_);
    Ref<SecretService> service = TRY(Service(deadline));
    Ref<SecretCollection> collection = TRY(DefaultCollection(service.get(), deadline));
    if (secret_collection_get_locked(collection.get())) return Locked();
    const std::string entry(name);
    const std::string label = "Tavrin backend: " + entry + " of " + data_dir_;
    GHashTable* attributes = Attributes(entry.c_str());
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    SecretItem* item = secret_item_create_sync(collection.get(), BackendSecretSchema(), attributes, label.c_str(),
                                               value, SECRET_ITEM_CREATE_REPLACE, deadline.cancellable(), &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!item) return CallError(error, deadline, "it cannot be written");
    g_object_unref(item);
    return Ok();
  }

  Status Remove(std::string_view name) override {
    const Deadline deadline(times_);
    Ref<SecretService> service = TRY(Service(deadline));
    const std::unique_ptr<Items> items = TRY(Search(service.get(), std::string(name).c_str(), deadline));
    for (SecretItem* item : items->all()) {
      if (secret_item_get_locked(item)) return Locked();
    }
    for (SecretItem* item : items->all()) {
      GError* error = nullptr;
      // One removed by another call meanwhile is removed all the same.
      if (!secret_item_delete_sync(item, deadline.cancellable(), &error) && !ItemGone(error)) {
        return CallError(error, deadline, "it cannot be changed");
      }
      g_clear_error(&error);
    }
    return Ok();
  }

  Status Unlock() override {
    // Finding what is locked has a deadline; the prompt has none.
    std::unique_ptr<Items> items;
    Ref<SecretService> service;
    Ref<SecretCollection> collection;
    {
      const Deadline deadline(times_);
      service = TRY(Service(deadline));
      items = TRY(Search(service.get(), nullptr, deadline));
      collection = TRY(DefaultCollection(service.get(), deadline));
    }
    GList* locked = nullptr;
    for (SecretItem* item : items->all()) {
      if (secret_item_get_locked(item)) locked = g_list_prepend(locked, item);
    }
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
  static ErrorOr<Ref<SecretService>> Service(const Deadline& deadline) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &error);
    if (!service) return CallError(error, deadline, "no Secret Service answers");
    return Ref<SecretService>(service);
  }

  // The collection new items go to; a keyring without one would have to
  // ask the user to create it, which only a prompt can.
  static ErrorOr<Ref<SecretCollection>> DefaultCollection(SecretService* service, const Deadline& deadline) {
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &error);
    if (error) return CallError(error, deadline, "its default keyring cannot be found");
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
  // An item that another call removes while the search looks at it is
  // searched for again.
  // The search names the attributes alone, not the schema: GNOME Keyring
  // matches nothing on the schema's name (libsecret's "xdg:schema") in a
  // collection loaded locked from disk, and a locked keyring would read as
  // one without entries.
  ErrorOr<std::unique_ptr<Items>> Search(SecretService* service, const char* name, const Deadline& deadline) const {
    GHashTable* attributes = Attributes(name);
    GError* error = nullptr;
    GList* found = nullptr;
    for (int search = 1; search <= kSearches; ++search) {
      g_clear_error(&error);
      found = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL,
                                         deadline.cancellable(), &error);
      if (!ItemGone(error)) break;
    }
    g_hash_table_unref(attributes);
    if (error) return CallError(error, deadline, "it cannot be searched");
    return std::make_unique<Items>(found);
  }

  const std::string data_dir_;
  AnswerTimes times_;
};

}  // namespace

std::unique_ptr<SecretStore> OpenSecretServiceStore(const std::filesystem::path& data_dir) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(data_dir), ignored);
  if (absolute.empty()) absolute = std::filesystem::absolute(data_dir).lexically_normal();
  return std::make_unique<SecretServiceStore>(absolute.string());
}

}  // namespace devbackend
