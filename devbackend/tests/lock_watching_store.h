// A secret store for tests that passes every call on to another, and notes
// each call made while its thread holds the database lock: such a call holds
// up every request for as long as the store takes to answer, and a stalled
// keyring takes long. A call is under the lock when another thread cannot
// take the lock while the call waits.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "security/secret_store.h"
#include "storage/database.h"

namespace devbackend::testing {

class LockWatchingStore : public SecretStore {
 public:
  explicit LockWatchingStore(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

  ErrorOr<std::optional<std::string>> Read(std::string_view name) override {
    Note("read", name);
    return store_->Read(name);
  }
  Status Write(std::string_view name, std::string_view secret) override {
    Note("write", name);
    return store_->Write(name, secret);
  }
  Status Remove(std::string_view name) override {
    Note("remove", name);
    return store_->Remove(name);
  }
  Status Unlock() override {
    Note("unlock", "");
    return store_->Unlock();
  }

  // Watches the lock of `db` from now on.
  void Watch(const std::shared_ptr<Database>& db) { db_ = db; }

  // The calls made under the lock, but for the staging of the log's proof
  // before a key change commits, which waits no longer than a read
  // (storage/log_proof.h).
  std::vector<std::string> calls_under_lock() const {
    std::lock_guard lock(mu_);
    return calls_under_lock_;
  }

 private:
  // A limit that only catches a hang: a free lock is taken at once.
  static constexpr auto kHang = std::chrono::seconds(30);

  void Note(const char* call, std::string_view name) {
    const std::shared_ptr<Database> db = db_.lock();
    if (!db) return;
    if (call == std::string_view("write") && name == "processing-log-head" && ShortDeadlineCalls::active()) return;
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> lock_free = taken->get_future();
    std::thread([db, taken] {
      try {
        db->With([](Connection&) { return 0; });
      } catch (const DatabaseError&) {
        // Closed: nobody holds its lock.
      }
      taken->set_value();
    }).detach();
    if (lock_free.wait_for(kHang) == std::future_status::ready) return;
    std::lock_guard lock(mu_);
    calls_under_lock_.push_back(std::string(call) + " " + std::string(name));
  }

  const std::shared_ptr<SecretStore> store_;
  std::weak_ptr<Database> db_;
  mutable std::mutex mu_;
  std::vector<std::string> calls_under_lock_;
};

}  // namespace devbackend::testing
