/*
 * Keeps this data directory's database keys as text in credential store entries: a key line, a
 * "change <n>" line with " deletes" after it for a deletion of all data, then a "keeps <key>" line
 * for each kept key. KeyEntryText and ParseKeyEntry write and read that text, and every key text
 * passes through a KeyText, which zeroes its buffer when it goes. KeyStorage reads all entries in
 * Read and writes "database-key" through WriteAndCheck, which reads it back. Under `moving_` it
 * tracks the fence `newest_change_`, the due move and the unkept staging entries. FinishDue
 * carries out that work and drops each part from the state only after its store call succeeds.
 */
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
constexpr std::string_view kKeeps = "keeps ";

// "<n>" or "<n> deletes", as KeyEntryText writes it after "change ".
bool ParseChange(std::string_view text, uint64_t& change, bool& deletes) {
  // The text must be longer than the suffix, so " deletes" alone is not taken as a deletion with
  // an empty number; "7 deletes" leaves "7".
  deletes = text.size() > kDeletes.size() && text.substr(text.size() - kDeletes.size()) == kDeletes;
  if (deletes) text.remove_suffix(kDeletes.size());
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), change);
  // Only digits that fill the whole text pass: "", "7x", "7 " (from "7  deletes") and numbers
  // beyond uint64_t fail.
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Hands back the text before the first '\n' and moves `text` past it. With no '\n' it hands back
// all of it and leaves `text` empty, so "a\nb" gives "a" and leaves "b".
std::string_view TakeLine(std::string_view& text) {
  const size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// Only trailing whitespace goes, such as a '\r' before a line break; leading whitespace stays and
// fails the prefix checks.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

bool SameKey(const DataKey& a, const DataKey& b) {
  const KeyText first(a);
  const KeyText second(b);
  return SameBytes(first.text(), second.text());
}

std::string KeyEntryText(const KeptKey& kept, const std::vector<DataKey>& keeps) {
  const KeyText key(kept.key);
  // For key K, change 3, a deletion, keeping A: "K\nchange 3 deletes\nkeeps A", with no final line
  // break.
  std::string text = key.text() + "\n" + std::string(kChange) + std::to_string(kept.change) +
                     std::string(kept.deletes ? kDeletes : "");
  for (const DataKey& other : keeps) {
    const KeyText kept_text(other);
    text += "\n" + std::string(kKeeps) + kept_text.text();
  }
  return text;
}

std::optional<KeyEntry> ParseKeyEntry(std::string_view text) {
  auto key = DataKey::FromText(TakeLine(text));
  if (!key.ok()) return std::nullopt;
  KeyEntry entry{std::move(key.value()), std::nullopt, false, {}};
  // A key followed only by whitespace or a line break is an earlier version's entry, with no
  // change number.
  text = Trimmed(text);
  if (text.empty()) return entry;
  const std::string_view change = Trimmed(TakeLine(text));
  uint64_t number = 0;
  // Any line other than the expected prefix fails the whole parse rather than being skipped; so
  // does a blank line between keeps lines.
  if (change.substr(0, kChange.size()) != kChange ||
      !ParseChange(change.substr(kChange.size()), number, entry.deletes)) {
    return std::nullopt;
  }
  entry.change = number;
  while (!text.empty()) {
    const std::string_view line = Trimmed(TakeLine(text));
    if (line.substr(0, kKeeps.size()) != kKeeps) return std::nullopt;
    auto kept = DataKey::FromText(line.substr(kKeeps.size()));
    if (!kept.ok()) return std::nullopt;
    entry.keeps.push_back(std::move(kept.value()));
  }
  return entry;
}

// With the entry at change 4, a staged change 4 is not live and 5 is; with no key, any change
// above 0 is live.
bool StoredKeys::Live(const StagedKey& s) const { return s.kept.change > (key ? key->change : 0); }

uint64_t StoredKeys::newest_change() const {
  uint64_t newest = key ? key->change : 0;
  for (const StagedKey& s : staged) newest = std::max(newest, s.kept.change);
  return newest;
}

Status KeyStorage::Write(std::string_view entry, const KeptKey& kept, const std::vector<DataKey>& keeps) {
  // The composed text is zeroed once the store call returns.
  const KeyText text(KeyEntryText(kept, keeps));
  return secrets_->Write(entry, text.text());
}

// An absent entry and one that holds no key both come back as an empty optional; only the second
// is reported, and only store failures come back as errors.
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

// A call outside the background waits until WaitEnd(kCallDeadline). If the turn does not come by
// then, the lock is handed back without owning the mutex, and the caller checks owns_lock.
std::unique_lock<std::timed_mutex> KeyStorage::TakeTurn() {
  std::unique_lock turn(turns_, std::defer_lock);
  if (BackgroundCalls::active()) {
    turn.lock();
  } else {
    static_cast<void>(turn.try_lock_until(WaitEnd(kCallDeadline)));
  }
  return turn;
}

// An entry that holds no key is reported but not an error: `entry` is true and `key` empty, so the
// entry still counts as present.
ErrorOr<StoredKeys> KeyStorage::Read() {
  StoredKeys stored;
  std::optional<std::string> text = TRY(secrets_->Read(kDataKeyEntry));
  if (text) {
    stored.entry = true;
    const KeyText held(std::move(*text));
    if (std::optional<KeyEntry> entry = ParseKeyEntry(held.text())) {
      stored.key = KeptKey{std::move(entry->key), entry->change.value_or(0), entry->deletes};
      stored.keeps = std::move(entry->keeps);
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
    stored.staged.push_back({name, KeptKey{std::move(entry->key), change, entry->deletes}, entry->change.has_value()});
  }
  return stored;
}

Status KeyStorage::WriteAndCheck(const KeptKey& kept, const std::vector<DataKey>& keeps) {
  TRY(Write(kDataKeyEntry, kept, keeps));
  const std::optional<KeyEntry> written = TRY(ReadEntry(kDataKeyEntry));
  const auto kept_as_written = [&] {
    // Comparing the optional change with a number also fails where the entry read back has no
    // number; `deletes` is not compared. Keeps must match in order.
    if (!written || !SameKey(written->key, kept.key) || written->change != kept.change) return false;
    if (written->keeps.size() != keeps.size()) return false;
    for (size_t i = 0; i < keeps.size(); ++i) {
      if (!SameKey(written->keeps[i], keeps[i])) return false;
    }
    return true;
  };
  if (!kept_as_written()) return CredentialStoreUnavailable("it did not keep the keys written to it");
  return Ok();
}

Status KeyStorage::StoreFirst(const DataKey& key) {
  const KeptKey first{key, kFirstChange};
  TRY(WriteAndCheck(first, {}));
  std::lock_guard lock(moving_);
  // The fence is raised only once the write checks out, and max keeps any higher number already
  // used.
  newest_change_ = std::max(newest_change_, first.change);
  return Ok();
}

uint64_t KeyStorage::NextChange(const StoredKeys& stored) const {
  std::lock_guard lock(moving_);
  // With the store naming up to 6 and the fence at 8, the next change is 9.
  return std::max(stored.newest_change(), newest_change_) + 1;
}

Status KeyStorage::Stage(std::string_view entry, const KeptKey& kept) { return Write(entry, kept); }

void KeyStorage::Unstage(std::string_view entry, bool now) {
  if (now) {
    // Where `now` is false or the removal fails, the entry is recorded once for FinishDue to
    // remove.
    if (auto removed = secrets_->Remove(entry); removed.ok()) return;
  }
  std::lock_guard lock(moving_);
  if (std::find(unkept_.begin(), unkept_.end(), entry) == unkept_.end()) unkept_.push_back(entry);
}

bool KeyStorage::MakeDue(KeyMove move) {
  std::lock_guard lock(moving_);
  // Only an earlier change is refused: with the fence at 7, a move of 6 returns false, while 7
  // replaces the due move and 8 raises the fence.
  if (move.change < newest_change_) return false;
  newest_change_ = move.change;
  due_ = std::move(move);
  return true;
}

Status KeyStorage::FinishDue() {
  std::optional<KeyMove> move;
  {
    std::lock_guard lock(moving_);
    // The move is copied so that store calls are made without holding `moving_`.
    move = due_;
  }
  // Only the turn's holder changes the entries, and a change that becomes
  // due takes the turn first: the move read above stays the one that is due.
  if (move) {
    if (move->into_entry) {
      TRY(WriteAndCheck(*move->into_entry, move->keeps));
      std::lock_guard lock(moving_);
      // Once written, the write is not repeated when a later removal fails and the move is
      // retried. A newer move made due meanwhile keeps its own write.
      if (due_ && due_->change == move->change) due_->into_entry.reset();
    }
    for (std::string_view entry : move->retire) TRY(secrets_->Remove(entry));
    std::lock_guard lock(moving_);
    if (due_ && due_->change == move->change) due_.reset();
    // Retired entries are removed by now, so they leave the unkept list too.
    std::erase_if(unkept_, [&](std::string_view entry) {
      return std::find(move->retire.begin(), move->retire.end(), entry) != move->retire.end();
    });
  }
  std::vector<std::string_view> unkept;
  {
    std::lock_guard lock(moving_);
    // A copy is taken, and each entry leaves `unkept_` only after its removal succeeds; a failure
    // leaves it and the rest for the next try.
    unkept = unkept_;
  }
  for (std::string_view entry : unkept) {
    TRY(secrets_->Remove(entry));
    std::lock_guard lock(moving_);
    std::erase(unkept_, entry);
  }
  return Ok();
}

bool KeyStorage::work_due() const {
  std::lock_guard lock(moving_);
  return due_ || !unkept_.empty();
}

bool KeyStorage::entry_due() const {
  std::lock_guard lock(moving_);
  return due_ && due_->into_entry;
}

bool KeyStorage::held_key_not_in_place() const {
  std::lock_guard lock(moving_);
  return due_ && due_->into_entry && !due_->key_in_place;
}

void KeyStorage::RemoveKeyFile() const {
  // A failed removal is reported, not returned, so the caller goes on.
  if (auto removed = key_file_.Remove(); !removed.ok()) Report(removed.error().detail);
}

Status KeyStorage::TEST_Replace(const std::optional<DataKey>& key) {
  {
    std::lock_guard lock(moving_);
    // Dropping the due move first keeps an older move from overwriting the replaced entry later.
    // Removing the entry leaves the fence as it is.
    due_.reset();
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
