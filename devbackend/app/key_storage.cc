#include "app/key_storage.h"

#include <sodium.h>

#include <cstdio>
#include <string>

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

bool SameKey(const DataKey& a, const DataKey& b) {
  const KeyText first(a);
  const KeyText second(b);
  return SameBytes(first.text(), second.text());
}

Status KeyStorage::Write(std::string_view entry, const DataKey& key) {
  const KeyText text(key);
  return secrets_->Write(entry, text.text());
}

ErrorOr<std::optional<DataKey>> KeyStorage::ReadKey(std::string_view entry) {
  std::optional<std::string> text = TRY(secrets_->Read(entry));
  if (!text) return std::optional<DataKey>();
  const KeyText held(std::move(*text));
  auto key = DataKey::FromText(held.text());
  if (!key.ok()) return std::optional<DataKey>();
  return std::optional<DataKey>(std::move(key.value()));
}

std::unique_lock<std::timed_mutex> KeyStorage::TakeTurn() {
  std::unique_lock turn(turns_, std::defer_lock);
  if (BackgroundCalls::active()) {
    turn.lock();
  } else {
    static_cast<void>(turn.try_lock_until(WaitEnd(kCallDeadline)));
  }
  return turn;
}

ErrorOr<StoredKeys> KeyStorage::Read() {
  StoredKeys stored;
  std::optional<std::string> text = TRY(secrets_->Read(kDataKeyEntry));
  if (text) {
    stored.entry = true;
    const KeyText held(std::move(*text));
    if (auto key = DataKey::FromText(held.text()); key.ok()) {
      stored.key = std::move(key.value());
    } else {
      Report("the credential store's entry " + std::string(kDataKeyEntry) + " of " + data_dir_.string() +
             " holds no database key; the stored data stays locked until a key is restored");
    }
  }
  stored.staged = TRY(ReadKey(kStagedKeyEntry));
  return stored;
}

Status KeyStorage::WriteAndCheck(const DataKey& key) {
  TRY(Write(kDataKeyEntry, key));
  const std::optional<DataKey> written = TRY(ReadKey(kDataKeyEntry));
  if (!written || !SameKey(*written, key)) return CredentialStoreUnavailable("it did not keep the key written to it");
  return Ok();
}

Status KeyStorage::StoreFirst(const DataKey& key) { return WriteAndCheck(key); }

Status KeyStorage::Stage(const DataKey& key) { return Write(kStagedKeyEntry, key); }

Status KeyStorage::Unstage() { return secrets_->Remove(kStagedKeyEntry); }

Status KeyStorage::PutInPlace(const DataKey& key) {
  const Status placed = WriteAndCheck(key);
  if (placed.ok()) {
    // The entry holds the key now, so its staged copy may go; one left
    // behind is removed by the next load, which finds both entries alike.
    const auto staged_key = ReadKey(kStagedKeyEntry);
    if (!staged_key.ok()) {
      Report(staged_key.error().detail);
    } else if (staged_key.value() && SameKey(*staged_key.value(), key)) {
      if (auto removed = secrets_->Remove(kStagedKeyEntry); !removed.ok()) Report(removed.error().detail);
    }
  }
  std::lock_guard lock(moving_);
  if (!placed.ok()) {
    awaiting_move_ = key;
  } else if (awaiting_move_ && SameKey(*awaiting_move_, key)) {
    awaiting_move_.reset();
  }
  return placed;
}

std::optional<DataKey> KeyStorage::awaiting_move() const {
  std::lock_guard lock(moving_);
  return awaiting_move_;
}

void KeyStorage::set_held_beside_entry(bool beside) {
  std::lock_guard lock(moving_);
  held_beside_entry_ = beside;
}

bool KeyStorage::held_beside_entry() const {
  std::lock_guard lock(moving_);
  return held_beside_entry_;
}

void KeyStorage::RemoveKeyFile() const {
  if (auto removed = key_file_.Remove(); !removed.ok()) Report(removed.error().detail);
}

Status KeyStorage::Replace(const std::optional<DataKey>& key) {
  return key ? Write(kDataKeyEntry, *key) : secrets_->Remove(kDataKeyEntry);
}

}  // namespace devbackend
