#include "app/key_storage.h"

#include <sodium.h>

#include <cstdio>
#include <string>

#include "security/key_file.h"
#include "security/same_bytes.h"

namespace devbackend {
namespace {

void Report(const std::string& what) { std::fprintf(stderr, "ERROR: %s\n", what.c_str()); }

// A key text held only as long as needed.
class KeyText {
 public:
  explicit KeyText(std::string text) : text_(std::move(text)) {}
  explicit KeyText(const DataKey& key) : text_(key.Text()) {}
  ~KeyText() { sodium_memzero(text_.data(), text_.size()); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

Status KeyStorage::Write(std::string_view entry, const DataKey& key) {
  const KeyText text(key);
  return secrets_->Write(entry, text.text());
}

ErrorOr<std::optional<DataKey>> KeyStorage::ReadStaged() {
  std::optional<std::string> text = TRY(secrets_->Read(kStagedKeyEntry));
  if (!text) return std::optional<DataKey>();
  const KeyText held(std::move(*text));
  auto key = DataKey::FromText(held.text());
  if (!key.ok()) return std::optional<DataKey>();
  return std::optional<DataKey>(std::move(key.value()));
}

Status KeyStorage::SettleStaged(const KeyFacts& facts) {
  const std::optional<DataKey> staged = TRY(ReadStaged());
  if (staged && facts.recorded_check && SameBytes(*facts.recorded_check, staged->check_value())) {
    TRY(Write(kDataKeyEntry, *staged));
  }
  return secrets_->Remove(kStagedKeyEntry);
}

Status KeyStorage::MoveKeyFile(const KeyFacts& facts) {
  const KeyFile file(data_dir_ / "database.key");
  auto read = file.Read();
  if (!read.ok()) {
    // Perhaps the only copy of a key: it stays for the user to restore.
    Report(read.error().detail + "; it is left in place");
    return Ok();
  }
  if (!read.value()) return Ok();
  const DataKey& moving = *read.value();
  std::optional<std::string> stored = TRY(secrets_->Read(kDataKeyEntry));
  const KeyText stored_text(stored.value_or(""));
  if (!stored || stored_text.text() != moving.Text()) {
    // The file belongs with the data beside it, unless the entry's own key
    // opens that data.
    auto entry_key = DataKey::FromText(stored_text.text());
    if (stored && entry_key.ok() && facts.opens_data(entry_key.value())) {
      std::fprintf(stderr, "tavrin-backend: %s is not moved in; the credential store's key opens the data\n",
                   file.path().c_str());
      return Ok();
    }
    if (stored) {
      std::fprintf(stderr, "tavrin-backend: the credential store's key for %s is replaced by the key of %s\n",
                   data_dir_.c_str(), file.path().c_str());
    }
    TRY(Write(kDataKeyEntry, moving));
    std::optional<std::string> written = TRY(secrets_->Read(kDataKeyEntry));
    const KeyText written_text(written.value_or(""));
    if (written_text.text() != moving.Text()) {
      return CredentialStoreUnavailable("it did not keep the key of " + file.path().string());
    }
  }
  if (auto removed = file.Remove(); !removed.ok()) Report(removed.error().detail);
  return Ok();
}

ErrorOr<StoredKey> KeyStorage::Read(const KeyFacts& facts) {
  TRY(MoveKeyFile(facts));
  TRY(SettleStaged(facts));
  std::optional<std::string> text = TRY(secrets_->Read(kDataKeyEntry));
  if (!text) return StoredKey{};
  const KeyText held(std::move(*text));
  auto key = DataKey::FromText(held.text());
  if (!key.ok()) {
    Report("the credential store's entry " + std::string(kDataKeyEntry) + " of " + data_dir_.string() +
           " holds no database key; the stored data stays locked until a key is restored");
    return StoredKey{true, std::nullopt};
  }
  return StoredKey{true, std::move(key.value())};
}

Status KeyStorage::StoreFirst(const DataKey& key) { return Write(kDataKeyEntry, key); }

Status KeyStorage::Stage(const DataKey& key) { return Write(kStagedKeyEntry, key); }

void KeyStorage::Settle(const DataKey& key) {
  if (auto written = Write(kDataKeyEntry, key); !written.ok()) {
    Report("the new database key is staged but not yet in place: " + written.error().detail +
           "; the next start puts it in place");
    return;
  }
  if (auto removed = secrets_->Remove(kStagedKeyEntry); !removed.ok()) Report(removed.error().detail);
}

void KeyStorage::Unstage() {
  if (auto removed = secrets_->Remove(kStagedKeyEntry); !removed.ok()) Report(removed.error().detail);
}

Status KeyStorage::Replace(const std::optional<DataKey>& key) {
  return key ? Write(kDataKeyEntry, *key) : secrets_->Remove(kDataKeyEntry);
}

}  // namespace devbackend
