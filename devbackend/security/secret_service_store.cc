// The secret store on the Secret Service (libsecret): each entry is one item
// of the default collection, found by its "data_dir" and "name" attributes.
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "security/secret_store.h"

namespace devbackend {
namespace {

// A locked keyring answers a call with an unlock prompt, which waits for
// the user without a time limit; on a machine without a desktop, or with
// nobody at it, no one answers. The call is given up after this long (the
// same as D-Bus's own limit for a call without a prompt) and reported as
// an unavailable store.
constexpr std::chrono::seconds kCallDeadline{25};

// Runs `call` with a cancellable that is cancelled once the deadline has
// passed; libsecret then dismisses its prompt and the call fails.
template <typename Call>
auto WithDeadline(Call call) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!finished.wait_for(lock, kCallDeadline, [&] { return done; })) g_cancellable_cancel(cancellable);
  });
  auto result = call(cancellable);
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  finished.notify_one();
  watchdog.join();
  g_object_unref(cancellable);
  return result;
}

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

class SecretServiceStore : public SecretStore {
 public:
  explicit SecretServiceStore(std::string data_dir) : data_dir_(std::move(data_dir)) {}

  ErrorOr<std::optional<std::string>> Read(std::string_view name) override {
    const std::string entry(name);
    GError* error = nullptr;
    gchar* secret = WithDeadline([&](GCancellable* cancellable) {
      return secret_password_lookup_nonpageable_sync(BackendSecretSchema(), cancellable, &error, "data_dir",
                                                     data_dir_.c_str(), "name", entry.c_str(), nullptr);
    });
    if (error) return TakeError(error, "it cannot be read");
    if (!secret) return std::optional<std::string>();
    std::optional<std::string> text(secret);
    secret_password_free(secret);
    return text;
  }

  Status Write(std::string_view name, std::string_view secret) override {
    const std::string entry(name);
    const std::string text(secret);
    const std::string label = "Tavrin backend: " + entry + " of " + data_dir_;
    GError* error = nullptr;
    const gboolean stored = WithDeadline([&](GCancellable* cancellable) {
      return secret_password_store_sync(BackendSecretSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                        text.c_str(), cancellable, &error, "data_dir", data_dir_.c_str(), "name",
                                        entry.c_str(), nullptr);
    });
    if (!stored || error) return TakeError(error, "it cannot be written");
    return Ok();
  }

  Status Remove(std::string_view name) override {
    const std::string entry(name);
    GError* error = nullptr;
    // False without an error means there was nothing to remove.
    WithDeadline([&](GCancellable* cancellable) {
      return secret_password_clear_sync(BackendSecretSchema(), cancellable, &error, "data_dir", data_dir_.c_str(),
                                        "name", entry.c_str(), nullptr);
    });
    if (error) return TakeError(error, "it cannot be changed");
    return Ok();
  }

 private:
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
