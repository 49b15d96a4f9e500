// The user's database keys against what happens to the files of the data
// directory between starts: an older copy of the store put in place (a
// backup or sync tool) and the current one put back, rows copied back from
// an older copy, rows missing for one start, the check value's row changed;
// and against key changes cut short. The credential store's numbered key
// changes decide the keys, never the rows a start happens to see: no
// document answered 200 is lost, none that a deletion of all data removed
// opens again where the stored data shows that deletion's commit, and a key
// leaves the credential store only at a deletion's move, or by the process
// that saw its change fail. Against the process's private GNOME Keyring;
// what it holds is read with the Secret Service, never through the API.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "security/data_key.h"
#include "tests/backend_process.h"
#include "tests/key_safety.h"
#include "tests/private_keyring.h"
#include "tests/store_history.h"
#include "tests/stored_data.h"

namespace devbackend::testing {
namespace {

namespace fs = std::filesystem;

Json Status(const BackendProcess& b) { return SecurityStatusOf(b); }

Reply Restore(const BackendProcess& b, const std::string& key) {
  return b.Send("POST", "/api/security/key", Json{{"key_base64", key}});
}

const std::vector<std::string> kNothing;

// Unlocks the keyring as the user does, also where the test ends early.
struct UnlockedAtTheEnd {
  ~UnlockedAtTheEnd() { ProcessKeyring().Unlock(); }
};

// A key change whose key waits for its move, and two documents stored under
// that key meanwhile.
struct WaitingKey {
  std::string key;
  std::vector<std::string> documents;
};
// Makes `change`, after whose commit the keyring answers nothing: the test
// switch turns the credential store off right after the commit, and the
// keyring itself is locked before the switch is turned back on, so that
// every later call meets a locked keyring. The user stores two documents,
// and quits the app before unlocking the keyring.
WaitingKey QuitWhileTheKeyWaits(StoreHistory& store, const std::function<void()>& change) {
  Ok(store.backend().PostEmpty("/__test/credential-store-off-after-next-commit"));
  change();
  ProcessKeyring().Lock();
  Ok(store.backend().Send("POST", "/__test/switches", Json{{"credential_store_unavailable", nullptr}}));
  WaitingKey waiting{KeyText(store.backend()),
                     {store.backend().PasteDocument("Paul Weber"), store.backend().PasteDocument("Eva Braun")}};
  store.Stop();
  ProcessKeyring().Unlock();
  EXPECT_EQ(Entry(store.data_dir(), kStagedKeyEntry), waiting.key) << "the key waits for its move";
  return waiting;
}

bool InAnEntry(const fs::path& data_dir, const std::string& key) {
  const std::vector<DataKey> keys = KeysInEntries(data_dir);
  return std::any_of(keys.begin(), keys.end(), [&](const DataKey& k) { return k.Text() == key; });
}

// The key stays in the credential store and its documents open, at this
// start and after a restart.
void ExpectKept(StoreHistory& store, const WaitingKey& waiting) {
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "this start" : "after a restart");
    EXPECT_TRUE(InAnEntry(store.data_dir(), waiting.key));
    EXPECT_EQ(Status(store.backend())["key_recovery_needed"], false);
    ExpectOpens(store.backend(), waiting.documents, 200);
    ExpectEveryDocumentOpensUnderAStoredKey(store.data_dir());
    store.Restart();
  }
}

const char* Describe(CheckRowEdit edit) {
  switch (edit) {
    case CheckRowEdit::kRemove:
      return "the check value's row removed";
    case CheckRowEdit::kChangeNumber:
      return "its change number changed";
    case CheckRowEdit::kChangeTag:
      return "its tag changed";
  }
  return "";
}

// An older copy of the store put in place of the current one, whole or by
// its rows, or its rows copied back beside the current ones. The older
// documents answer 423, and the whole store does where the older copy is in
// place whole (its check value names the older key), and the user follows
// the advice and restores a key backup: the current key, which the
// credential store keeps, is taken back, and so is the older one, which
// opens the older rows and keeps the current key beside it. Once the
// current store is back, every document opens, also after a restart.
TEST(OlderStoreTest, PutInPlaceThenTheAdviceFollowedLosesNoKey) {
  enum class Older { kWholeStore, kRowsSwapped, kRowsBeside };
  for (const Older older : {Older::kWholeStore, Older::kRowsSwapped, Older::kRowsBeside}) {
    SCOPED_TRACE(older == Older::kWholeStore    ? "the whole store put in place"
                 : older == Older::kRowsSwapped ? "the rows swapped"
                                                : "the older rows copied back beside the current ones");
    StoreHistory store;
    const std::string old_document = store.backend().PasteDocument("Anna Schmidt");
    const std::string older_key = KeyText(store.backend());
    const fs::path before_deletion = store.TakeCopy("before-deletion.db");
    Ok(store.backend().PostEmpty("/api/security/delete-all-data"));
    const std::string document = store.backend().PasteDocument("Paul Weber");
    const std::string key = KeyText(store.backend());
    switch (older) {
      case Older::kWholeStore:
        store.PutInPlace(before_deletion);
        break;
      case Older::kRowsSwapped:
        store.HideRowsSealedUnder(KeyOf(key));
        store.CopyRowsBackFrom(before_deletion);
        break;
      case Older::kRowsBeside:
        store.CopyRowsBackFrom(before_deletion);
        break;
    }
    store.Start();
    EXPECT_EQ(Status(store.backend())["key_recovery_needed"], older == Older::kWholeStore);
    ExpectOpens(store.backend(), {old_document}, 423);

    // The key backup of the current key: the credential store keeps it.
    Ok(Restore(store.backend(), key));
    ExpectOpens(store.backend(), {old_document}, 423);
    // The older backup opens the older rows, and keeps the current key.
    EXPECT_EQ(Ok(Restore(store.backend(), older_key))["key_recovery_needed"], false);
    ExpectOpens(store.backend(), {old_document}, 200);
    EXPECT_EQ(Entry(store.data_dir()), older_key);
    EXPECT_EQ(KeptBeside(store.data_dir()), std::vector<std::string>{key});
    store.backend().PasteDocument("Eva Braun");

    if (older == Older::kWholeStore) store.PutCurrentBack();
    if (older == Older::kRowsSwapped) store.PutHiddenRowsBack();
    store.Start();
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start == 0 ? "the current store back" : "after a restart");
      ExpectOpens(store.backend(), {document}, 200);
      EXPECT_EQ(Status(store.backend())["key_recovery_needed"], false);
      EXPECT_EQ(KeyText(store.backend()), older_key);
      EXPECT_EQ(KeptBeside(store.data_dir()), std::vector<std::string>{key});
      ExpectEveryDocumentOpensUnderAStoredKey(store.data_dir());
      store.Restart();
    }
  }
}

// The deletion of all data commits, and the keyring locks right after, so
// its key waits in the staging entry while the entry still holds the key of
// what it deleted; the app is quit or killed before the keyring is
// unlocked, and rows of the deleted data are copied back before the next
// start. The deletion is what the data records: its key is moved into
// place and keeps nothing beside it, the deleted documents answer 423 and
// never open again, and what is stored next is sealed under its key, which
// stays with rows hidden and put back across the starts that follow.
TEST(CopiedBackRowsTest, ADeletionThatCommittedStaysDoneWhateverRowsComeBack) {
  struct Case {
    const char* name;
    int stop;
    bool stored_since;  // a document stored under the deletion's key before the stop
  };
  const Case cases[] = {
      {"the app quit, nothing stored since", SIGTERM, false},
      {"the app killed, nothing stored since", SIGKILL, false},
      {"the app killed, a document stored since", SIGKILL, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    StoreHistory store;
    const std::string deleted = StoreLetter(store.backend());
    const std::string older_key = KeyText(store.backend());
    const fs::path before_deletion = store.TakeCopy("before-deletion.db");
    Ok(store.backend().PostEmpty("/__test/credential-store-off-after-next-commit"));
    Ok(store.backend().PostEmpty("/api/security/delete-all-data"));
    const std::string key = KeyText(store.backend());
    std::vector<std::string> documents;
    if (test.stored_since) documents.push_back(store.backend().PasteDocument("Paul Weber"));
    store.Stop(test.stop);
    ASSERT_EQ(Entry(store.data_dir()), older_key);
    ASSERT_EQ(Entry(store.data_dir(), kStagedKeyEntry), key);
    store.CopyRowsBackFrom(before_deletion);
    store.Start();

    // The data is the deletion's, as its check value says: the rows copied
    // back lock none but themselves.
    const auto expect_deletion_done = [&] {
      EXPECT_EQ(Entry(store.data_dir()), key);
      EXPECT_EQ(KeptBeside(store.data_dir()), kNothing);
      EXPECT_FALSE(Entry(store.data_dir(), kStagedKeyEntry));
      const Json status = Status(store.backend());
      EXPECT_FALSE(status.contains("key_backup_needed"));
      EXPECT_EQ(status["key_recovery_needed"], false);
      EXPECT_EQ(KeyText(store.backend()), key);
      ExpectOpens(store.backend(), {deleted}, 423);
      ExpectOpens(store.backend(), documents, 200);
    };
    expect_deletion_done();
    documents.push_back(store.backend().PasteDocument("Eva Braun"));
    expect_deletion_done();

    SCOPED_TRACE("the rows stored since hidden for one start");
    store.HideRowsSealedUnder(KeyOf(key));
    store.Start();
    const std::vector<std::string> hidden = std::exchange(documents, {});
    expect_deletion_done();
    store.PutHiddenRowsBack();
    store.Start();
    documents = hidden;
    for (int start = 0; start < 2; ++start) {
      expect_deletion_done();
      store.Restart();
    }
  }
}

// The two keys of a restore whose move the keyring refused, as the process
// was killed before it could be made: documents stored under the restored
// key, and a row of the key it replaced copied back (from before that
// document was deleted). Left with the backend stopped.
struct TwoKeys {
  std::string first_document;
  std::string first_key;
  std::string restored_document;
  std::string restored_key;
};
TwoKeys LeaveTwoKeys(StoreHistory& store) {
  TwoKeys keys;
  keys.first_document = store.backend().PasteDocument("Anna Schmidt");
  keys.first_key = KeyText(store.backend());
  const fs::path first_copy = store.TakeCopy("first.db");
  Ok(store.backend().Delete("/api/documents/" + keys.first_document));
  // Nothing sealed is stored now, so any key fits: the user restores one
  // from elsewhere, and the keyring refuses its move.
  keys.restored_key = DataKey::Generate().Text();
  Ok(store.backend().PostEmpty("/__test/credential-store-off-after-next-commit"));
  Ok(Restore(store.backend(), keys.restored_key));
  keys.restored_document = store.backend().PasteDocument("Paul Weber");
  store.Stop(SIGKILL);
  EXPECT_EQ(Entry(store.data_dir()), keys.first_key);
  EXPECT_EQ(Entry(store.data_dir(), kStagedKeyEntry), keys.restored_key);
  store.CopyRowsBackFrom(first_copy);
  return keys;
}

// The two keys of a restore whose move the keyring refused: documents
// stored under the restored key, and a row of the key it replaced copied
// back (from before that document was deleted). With the rows of either
// key missing at the start, the restore is what the data records: its key
// is held and moved into place, keeping the key it replaced. What the user
// stores next is sealed under it, and once the rows are back every document
// opens, a restore of either key is taken, and both keys stay.
TEST(CopiedBackRowsTest, InTheTwoKeysStateNoMissingRowDecidesWhoseDocumentsSurvive) {
  for (const bool hide_restored : {true, false}) {
    SCOPED_TRACE(hide_restored ? "the restored key's rows missing at the start"
                               : "the replaced key's rows missing at the start");
    StoreHistory store;
    const auto [first_document, first_key, restored_document, restored_key] = LeaveTwoKeys(store);
    store.HideRowsSealedUnder(KeyOf(hide_restored ? restored_key : first_key));
    store.Start();

    const auto expect_restore_in_place = [&] {
      EXPECT_EQ(Entry(store.data_dir()), restored_key);
      EXPECT_EQ(KeptBeside(store.data_dir()), std::vector<std::string>{first_key});
      EXPECT_FALSE(Entry(store.data_dir(), kStagedKeyEntry));
    };
    expect_restore_in_place();
    EXPECT_FALSE(Status(store.backend()).contains("key_backup_needed"));
    EXPECT_EQ(KeyText(store.backend()), restored_key);
    const std::string later = store.backend().PasteDocument("Eva Braun");

    store.PutHiddenRowsBack();
    store.Start();
    expect_restore_in_place();
    const std::vector<std::string> all = {first_document, restored_document, later};
    ExpectOpens(store.backend(), all, 200);
    Ok(Restore(store.backend(), first_key));
    EXPECT_EQ(Entry(store.data_dir()), first_key);
    EXPECT_EQ(KeptBeside(store.data_dir()), std::vector<std::string>{restored_key});
    store.Restart();
    ExpectOpens(store.backend(), all, 200);
    ExpectEveryDocumentOpensUnderAStoredKey(store.data_dir());
  }
}

// The two keys of the test above, and then the deletion of all data, killed
// before its commit and then right after it: killed before, it deletes
// nothing, and its key, which the next start cannot tell from that of a
// deletion whose commit the files hide, is kept beside; killed after, its
// key, staged before the commit, is moved into place at the next start and
// keeps no earlier key. Nothing either
// earlier generation's rows hold opens again, whatever is copied back and
// whichever rows are missing for a start, until the user restores one of
// their keys, which keeps the deletion's.
TEST(CopiedBackRowsTest, ADeletionAfterTheTwoKeysStateRetiresBoth) {
  StoreHistory store;
  const auto [first_document, first_key, restored_document, restored_key] = LeaveTwoKeys(store);
  store.Start();
  const fs::path both_copy = store.TakeCopy("both.db");

  SCOPED_TRACE("the deletion of all data, killed before its commit");
  Ok(store.backend().PostEmpty("/__test/crash-before-next-commit"));
  EXPECT_EQ(store.backend().PostEmpty("/api/security/delete-all-data").status, 0) << "killed";
  store.Stop(SIGKILL);
  const std::optional<std::string> never_committed = Entry(store.data_dir(), kStagedKeyEntry);
  ASSERT_TRUE(never_committed) << "staged before the commit";
  store.Start();
  EXPECT_EQ(Entry(store.data_dir()), restored_key);
  EXPECT_EQ(KeptBeside(store.data_dir()), (std::vector<std::string>{first_key, *never_committed}));
  EXPECT_FALSE(Entry(store.data_dir(), kStagedKeyEntry));
  EXPECT_EQ(KeyText(store.backend()), restored_key);
  ExpectOpens(store.backend(), {first_document, restored_document}, 200);

  SCOPED_TRACE("the deletion of all data, killed right after its commit");
  Ok(store.backend().PostEmpty("/__test/crash-after-next-commit"));
  EXPECT_EQ(store.backend().PostEmpty("/api/security/delete-all-data").status, 0) << "killed";
  store.Stop(SIGKILL);
  const std::optional<std::string> deletion_key = Entry(store.data_dir(), kStagedKeyEntry);
  ASSERT_TRUE(deletion_key) << "kept before its commit";
  EXPECT_EQ(Entry(store.data_dir()), restored_key);
  store.Start();
  EXPECT_EQ(KeyText(store.backend()), *deletion_key);
  const std::string later = store.backend().PasteDocument("Eva Braun");
  const auto expect_only_the_deletions_key = [&] {
    EXPECT_EQ(Entry(store.data_dir()), *deletion_key);
    EXPECT_EQ(KeptBeside(store.data_dir()), kNothing);
    EXPECT_FALSE(Entry(store.data_dir(), kStagedKeyEntry));
    EXPECT_FALSE(Entry(store.data_dir(), kSecondStagedKeyEntry));
  };
  expect_only_the_deletions_key();

  SCOPED_TRACE("rows of both earlier generations copied back");
  store.CopyRowsBackFrom(both_copy);
  store.Start();
  for (int start = 0; start < 2; ++start) {
    ExpectOpens(store.backend(), {later}, 200);
    ExpectOpens(store.backend(), {first_document, restored_document}, 423);
    EXPECT_EQ(KeyText(store.backend()), *deletion_key);
    expect_only_the_deletions_key();
    store.Restart();
  }

  SCOPED_TRACE("the deletion's rows missing for one start");
  store.HideRowsSealedUnder(KeyOf(*deletion_key));
  store.Start();
  ExpectOpens(store.backend(), {first_document, restored_document}, 423);
  expect_only_the_deletions_key();
  store.PutHiddenRowsBack();
  store.Start();
  ExpectOpens(store.backend(), {later}, 200);
  expect_only_the_deletions_key();

  SCOPED_TRACE("the user restores a key of the deleted data");
  Ok(Restore(store.backend(), first_key));
  ExpectOpens(store.backend(), {first_document, later}, 200);
  EXPECT_EQ(KeptBeside(store.data_dir()), std::vector<std::string>{*deletion_key});
}

// After a deletion of all data, while nothing is stored (so any key fits),
// the user restores the backup of the key it replaced, and the restore is
// cut short at its staging write: the keyring locks the moment the write
// landed, or the process ends before the commit. Nothing committed, and the
// restored key never becomes the data's key: the documents stored since are
// sealed under the deletion's and open, and a restore of it is taken. The
// process that saw the restore fail removes its staged key once the keyring
// answers again, and rows of the deleted data copied back stay locked; a
// process started after a stop cannot tell the restore from one whose
// commit the files hide, and keeps the key the user asked for beside.
TEST(CutShortRestoreTest, NeverBecomesTheDataKey) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the process ends before the commit" : "the keyring locks the moment the write landed");
    StoreHistory store;
    const std::string deleted = store.backend().PasteDocument("Anna Schmidt");
    const std::string older_key = KeyText(store.backend());
    const fs::path before_deletion = store.TakeCopy("before-deletion.db");
    Ok(store.backend().PostEmpty("/api/security/delete-all-data"));
    const std::string key = KeyText(store.backend());

    if (killed) {
      Ok(store.backend().PostEmpty("/__test/crash-before-next-commit"));
      EXPECT_EQ(Restore(store.backend(), older_key).status, 0) << "killed";
      store.Stop(SIGKILL);
      EXPECT_EQ(Entry(store.data_dir(), kStagedKeyEntry), older_key) << "staged before the commit";
      store.Start();
    } else {
      Ok(store.backend().Send("POST", "/__test/credential-store-off-after-next-key-write",
                              Json{{"entry", kStagedKeyEntry}}));
      EXPECT_EQ(Restore(store.backend(), older_key).status, 503);
      EXPECT_EQ(Entry(store.data_dir(), kStagedKeyEntry), older_key) << "the write landed";
      Ok(store.backend().Send("POST", "/__test/switches", Json{{"credential_store_unavailable", nullptr}}));
      EXPECT_TRUE(AwaitState([&] {
        Status(store.backend());  // a request, each a chance to finish what is due
        return !Entry(store.data_dir(), kStagedKeyEntry);
      })) << "removed once the keyring answers";
    }
    const std::vector<std::string> kept_beside = killed ? std::vector{older_key} : kNothing;
    const auto expect_key_in_place = [&] {
      EXPECT_EQ(Entry(store.data_dir()), key);
      EXPECT_EQ(KeptBeside(store.data_dir()), kept_beside);
      EXPECT_FALSE(Entry(store.data_dir(), kStagedKeyEntry));
      EXPECT_EQ(KeyText(store.backend()), key);
    };
    expect_key_in_place();
    const std::string document = store.backend().PasteDocument("Paul Weber");

    store.CopyRowsBackFrom(before_deletion);
    store.Start();
    for (int start = 0; start < 2; ++start) {
      expect_key_in_place();
      ExpectOpens(store.backend(), {document}, 200);
      ExpectOpens(store.backend(), {deleted}, killed ? 200 : 423);
      store.Restart();
    }
    EXPECT_EQ(Ok(Restore(store.backend(), key))["key_recovery_needed"], false);
    ExpectOpens(store.backend(), {document}, 200);
  }
}

// The deletion of all data commits, and the keyring locks right after it:
// its key waits in the staging entry while the user stores two documents
// under it, and the app is quit before the keyring is unlocked. Before the
// next start, an editor of the files changes the check value's row and
// hides the rows stored since. Whatever that start reads of the deletion,
// its key stays in the credential store, and the two documents open once
// their rows are back, also after a restart.
TEST(HiddenCommitTest, ADeletionsKeyStaysWhateverTheCheckRowSays) {
  for (const CheckRowEdit edit : {CheckRowEdit::kRemove, CheckRowEdit::kChangeNumber, CheckRowEdit::kChangeTag}) {
    SCOPED_TRACE(Describe(edit));
    const UnlockedAtTheEnd unlocked;
    StoreHistory store;
    store.backend().PasteDocument("Anna Schmidt");
    const WaitingKey waiting =
        QuitWhileTheKeyWaits(store, [&] { Ok(store.backend().PostEmpty("/api/security/delete-all-data")); });

    store.EditCheckRow(edit);
    store.HideRowsSealedUnder(KeyOf(waiting.key));
    store.Start();
    EXPECT_TRUE(InAnEntry(store.data_dir(), waiting.key));
    store.PutHiddenRowsBack();
    store.Start();
    ExpectKept(store, waiting);
  }
}

// The user restores a key of his over a store a deletion of all data
// emptied (any key fits it), and the keyring locks right after the commit;
// two documents are stored under the restored key, and the app is quit.
// Before the next start, an editor of the files changes the check value's
// change number or tag, or puts back the row of a copy from before the
// restore. The restored key stays in the credential store, and the two
// documents open, also after a restart.
TEST(HiddenCommitTest, ARestoredKeyStaysWhateverTheCheckRowSays) {
  enum class Edit { kNumber, kTag, kOlderRow };
  for (const Edit edit : {Edit::kNumber, Edit::kTag, Edit::kOlderRow}) {
    SCOPED_TRACE(edit == Edit::kNumber ? "its change number changed"
                 : edit == Edit::kTag  ? "its tag changed"
                                       : "the row of a copy from before the restore put back");
    const UnlockedAtTheEnd unlocked;
    StoreHistory store;
    store.backend().PasteDocument("Anna Schmidt");
    Ok(store.backend().PostEmpty("/api/security/delete-all-data"));
    const fs::path before_restore = store.TakeCopy("before-restore.db");
    const std::string restored = DataKey::Generate().Text();
    const WaitingKey waiting = QuitWhileTheKeyWaits(store, [&] { Ok(Restore(store.backend(), restored)); });
    ASSERT_EQ(waiting.key, restored);

    switch (edit) {
      case Edit::kNumber:
        store.EditCheckRow(CheckRowEdit::kChangeNumber);
        break;
      case Edit::kTag:
        store.EditCheckRow(CheckRowEdit::kChangeTag);
        break;
      case Edit::kOlderRow:
        store.PutCheckRowBackFrom(before_restore);
        break;
    }
    store.Start();
    ExpectKept(store, waiting);
  }
}

// The deletion of all data commits and the keyring locks right after it;
// two documents are stored under its key, and the app is quit. A backup
// tool puts the whole store from before the deletion in place, the app is
// used on it, and then the current store is put back. Nothing is lost: the
// older store's documents open while it is in place, and the current
// store's once it is back, also after a restart.
TEST(HiddenCommitTest, AStoreFromBeforeAWaitingDeletionLosesNothing) {
  const UnlockedAtTheEnd unlocked;
  StoreHistory store;
  const std::string older_document = store.backend().PasteDocument("Anna Schmidt");
  const fs::path before_deletion = store.TakeCopy("before-deletion.db");
  const WaitingKey waiting =
      QuitWhileTheKeyWaits(store, [&] { Ok(store.backend().PostEmpty("/api/security/delete-all-data")); });

  store.PutInPlace(before_deletion);
  store.Start();
  ExpectOpens(store.backend(), {older_document}, 200);
  ExpectOpens(store.backend(), {store.backend().PasteDocument("Lena Vogel")}, 200);
  EXPECT_TRUE(InAnEntry(store.data_dir(), waiting.key));

  store.PutCurrentBack();
  store.Start();
  ExpectKept(store, waiting);
}

}  // namespace
}  // namespace devbackend::testing
