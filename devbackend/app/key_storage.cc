#include "app/key_storage.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>

#include "security/same_bytes.h"

namespace devbackend {
namespace {

void Report(const std::string& what) { std::fprintf(stderr, "ERROR: %s\n", what.c_str()); }

// A text that holds a key, held only as long as needed.
class KeyText {
 public:
  explicit KeyText(std::string text) : text_(std::move(text)) {}
  explicit KeyText(const DataKey& key) : text_(key.Text()) {}
  ~KeyText() { sodium_memzero(text_.data(), text_.size()); }
  KeyText(const KeyText&) = delete;
  KeyText& operator=(const KeyText&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

constexpr std::string_view kChange = "change ";
constexpr std::string_view kDeletes = " deletes";

// "<n>" or "<n> deletes", as KeyEntryText writes it after "change ".
bool ParseChange(std::string_view text, uint64_t& change, bool& deletes) {
  deletes = text.size() > kDeletes.size() && text.substr(text.size() - kDeletes.size()) == kDeletes;
  if (deletes) text.remove_suffix(kDeletes.size());
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), change);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

bool SameKey(const DataKey& a, const DataKey& b) {
  const KeyText first(a);
  const KeyText second(b);
  return SameBytes(first.text(), second.text());
}

std::string KeyEntryText(const KeptKey& kept) {
  const KeyText key(kept.key);
  return key.text() + "\n" + std::string(kChange) + std::to_string(kept.change) +
         std::string(kept.deletes ? kDeletes : "");
}

std::optional<KeyEntry> ParseKeyEntry(std::string_view text) {
  const size_t line_end = text.find('\n');
  auto key = DataKey::FromText(text.substr(0, line_end));
  if (!key.ok()) return std::nullopt;
  KeyEntry entry{std::move(key.value()), std::nullopt};
  std::string_view rest = line_end == std::string_view::npos ? "" : text.substr(line_end + 1);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
  if (rest.empty()) return entry;
  uint64_t change = 0;
  if (rest.substr(0, kChange.size()) != kChange || !ParseChange(rest.substr(kChange.size()), change, entry.deletes)) {
    return std::nullopt;
  }
  entry.change = change;
  return entry;
}

bool StoredKeys::Live(const StagedKey& s) const {
  if (!key) return true;
  return s.kept.change > key->change && !SameKey(s.kept.key, key->key);
}

uint64_t StoredKeys::newest_change() const {
  uint64_t newest = key ? key->change : 0;
  for (const StagedKey& s : staged) newest = std::max(newest, s.kept.change);
  return newest;
}

Status KeyStorage::Write(std::string_view entry, const KeptKey& kept) {
  const KeyText text(KeyEntryText(kept));
  return secrets_->Write(entry, text.text());
}

ErrorOr<std::optional<KeyEntry>> KeyStorage::ReadEntry(std::string_view entry) {
  std::optional<std::string> text = TRY(secrets_->Read(entry));
  if (!text) return std::optional<KeyEntry>();
  const KeyText held(std::move(*text));
  std::optional<KeyEntry> parsed = ParseKeyEntry(held.text());
  if (!parsed) {
    Report("the credential store's entry " + std::string(entry) + " of " + data_dir_.string() +
           " holds no database key");
  }
  return parsed;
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
    if (std::optional<KeyEntry> entry = ParseKeyEntry(held.text())) {
      stored.key = KeptKey{std::move(entry->key), entry->change.value_or(0), entry->deletes};
    } else {
      Report("the credential store's entry " + std::string(kDataKeyEntry) + " of " + data_dir_.string() +
             " holds no database key; the stored data stays locked until a key is restored");
    }
  }
  for (std::string_view name : kStagingEntries) {
    std::optional<KeyEntry> entry = TRY(ReadEntry(name));
    if (!entry) continue;
    // A key an earlier version staged is newer than the entry's, as that
    // version took it to be.
    const uint64_t change = entry->change.value_or((stored.key ? stored.key->change : 0) + 1);
    stored.staged.push_back({name, KeptKey{std::move(entry->key), change, entry->deletes}});
  }
  return stored;
}

Status KeyStorage::WriteAndCheck(const KeptKey& kept) {
  TRY(Write(kDataKeyEntry, kept));
  const std::optional<KeyEntry> written = TRY(ReadEntry(kDataKeyEntry));
  if (!written || !SameKey(written->key, kept.key) || written->change != kept.change) {
    return CredentialStoreUnavailable("it did not keep the key written to it");
  }
  return Ok();
}

Status KeyStorage::StoreFirst(const DataKey& key) {
  const KeptKey first{key, kFirstChange};
  TRY(WriteAndCheck(first));
  std::lock_guard lock(moving_);
  newest_change_ = std::max(newest_change_, first.change);
  return Ok();
}

uint64_t KeyStorage::NextChange(const StoredKeys& stored) const {
  std::lock_guard lock(moving_);
  return std::max(stored.newest_change(), newest_change_) + 1;
}

Status KeyStorage::Stage(std::string_view entry, const KeptKey& kept) { return Write(entry, kept); }

Status KeyStorage::Unstage(std::string_view entry) { return secrets_->Remove(entry); }

bool KeyStorage::MakeDue(KeyMove move) {
  std::lock_guard lock(moving_);
  if (move.kept.change < newest_change_) return false;
  newest_change_ = move.kept.change;
  due_ = std::move(move);
  return true;
}

Status KeyStorage::FinishMove() {
  std::optional<KeyMove> move;
  {
    std::lock_guard lock(moving_);
    move = due_;
  }
  if (!move) return Ok();
  // Only the turn's holder moves keys, and a change that becomes due takes
  // the turn first: the move read above stays the one that is due.
  if (!move->in_entry) {
    TRY(WriteAndCheck(move->kept));
    std::lock_guard lock(moving_);
    if (due_ && due_->kept.change == move->kept.change) due_->in_entry = true;
  }
  for (std::string_view entry : move->retire) TRY(secrets_->Remove(entry));
  std::lock_guard lock(moving_);
  if (due_ && due_->kept.change == move->kept.change) due_.reset();
  return Ok();
}

bool KeyStorage::move_due() const {
  std::lock_guard lock(moving_);
  return due_.has_value();
}

void KeyStorage::set_held_beside_entry(bool beside) {
  std::lock_guard lock(moving_);
  held_beside_entry_ = beside;
}

bool KeyStorage::held_key_not_in_place() const {
  std::lock_guard lock(moving_);
  return (due_ && !due_->in_entry) || held_beside_entry_;
}

void KeyStorage::RemoveKeyFile() const {
  if (auto removed = key_file_.Remove(); !removed.ok()) Report(removed.error().detail);
}

Status KeyStorage::TEST_Replace(const std::optional<DataKey>& key) {
  {
    std::lock_guard lock(moving_);
    due_.reset();
    held_beside_entry_ = false;
  }
  if (!key) return secrets_->Remove(kDataKeyEntry);
  const StoredKeys stored = TRY(Read());
  const KeptKey replaced{*key, NextChange(stored)};
  TRY(Write(kDataKeyEntry, replaced));
  std::lock_guard lock(moving_);
  newest_change_ = replaced.change;
  return Ok();
}

}  // namespace devbackend
