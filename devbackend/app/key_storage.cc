#include "app/key_storage.h"

#include <sodium.h>

#include <cstdio>
#include <string>

#include "security/key_file.h"

namespace devbackend {
namespace {

void Report(const std::string& what) { std::fprintf(stderr, "ERROR: %s\n", what.c_str()); }

// A key text held only as long as needed.
class KeyText {
 public:
  explicit KeyText(const DataKey& key) : text_(key.Text()) {}
  ~KeyText() { sodium_memzero(text_.data(), text_.size()); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

Status KeyStorage::MoveKeyFile() {
  const KeyFile file(data_dir_ / "database.key");
  auto read = file.Read();
  if (!read.ok()) {
    // Perhaps the only copy of a key: it stays for the user to restore.
    Report(read.error().detail + "; it is left in place");
    return Ok();
  }
  if (!read.value()) return Ok();
  const KeyText moving(*read.value());
  auto stored = TRY(secrets_->Read(kDataKeyEntry));
  if (stored != moving.text()) {
    // The file belongs with the data beside it; an entry that differs is
    // from a store this directory's data replaced.
    if (stored) std::fprintf(stderr, "tavrin-backend: the credential store's key for %s is replaced by the key of %s\n",
                             data_dir_.c_str(), file.path().c_str());
    TRY(secrets_->Write(kDataKeyEntry, moving.text()));
    stored = TRY(secrets_->Read(kDataKeyEntry));
  }
  const bool kept = stored == moving.text();
  if (stored) sodium_memzero(stored->data(), stored->size());
  if (!kept) return CredentialStoreUnavailable("it did not keep the key of " + file.path().string());
  if (auto removed = file.Remove(); !removed.ok()) Report(removed.error().detail);
  return Ok();
}

std::optional<DataKey> KeyStorage::LoadOnce() {
  if (auto moved = MoveKeyFile(); !moved.ok()) {
    Report(moved.error().detail);
    SetUnreachable(true);
    return std::nullopt;
  }
  auto stored = secrets_->Read(kDataKeyEntry);
  if (!stored.ok()) {
    Report(stored.error().detail + "; the stored data waits until the credential store answers");
    SetUnreachable(true);
    return std::nullopt;
  }
  SetUnreachable(false);
  if (std::optional<std::string>& text = stored.value()) {
    auto key = DataKey::FromText(*text);
    sodium_memzero(text->data(), text->size());
    if (!key.ok()) {
      Report("the credential store's entry " + std::string(kDataKeyEntry) + " of " + data_dir_.string() +
             " holds no database key; the stored data stays locked until a key is restored");
      return std::nullopt;
    }
    return std::move(key.value());
  }
  DataKey key = DataKey::Generate();
  if (auto saved = Store(key); !saved.ok()) {
    Report(saved.error().detail + "; no key is made until the credential store answers");
    return std::nullopt;
  }
  return key;
}

std::optional<DataKey> KeyStorage::Load() {
  std::lock_guard<std::mutex> trying(retry_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    last_try_ = std::chrono::steady_clock::now();
  }
  return LoadOnce();
}

std::optional<DataKey> KeyStorage::Retry() {
  std::unique_lock<std::mutex> trying(retry_, std::try_to_lock);
  if (!trying) return std::nullopt;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    if (!unreachable_ || now - last_try_ < kRetryPause) return std::nullopt;
    last_try_ = now;
  }
  return LoadOnce();
}

bool KeyStorage::unreachable() const {
  std::lock_guard<std::mutex> lock(mu_);
  return unreachable_;
}

void KeyStorage::SetUnreachable(bool unreachable) {
  std::lock_guard<std::mutex> lock(mu_);
  unreachable_ = unreachable;
}

Status KeyStorage::Store(const DataKey& key) {
  const KeyText text(key);
  auto written = secrets_->Write(kDataKeyEntry, text.text());
  SetUnreachable(!written.ok());
  return written;
}

Status KeyStorage::Remove() { return secrets_->Remove(kDataKeyEntry); }

Status KeyStorage::Probe() {
  auto stored = secrets_->Read(kDataKeyEntry);
  if (!stored.ok()) return stored.error();
  if (stored.value()) sodium_memzero(stored.value()->data(), stored.value()->size());
  return Ok();
}

}  // namespace devbackend
