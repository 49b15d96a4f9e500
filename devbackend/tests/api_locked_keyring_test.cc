// The backend with a locked keyring: it answers at once, never makes a key
// over the stored data whatever becomes of the unlock prompt, and opens the
// data as soon as the keyring gives its key. Against a real GNOME Keyring.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/backend_process.h"
#include "tests/key_safety.h"
#include "tests/private_keyring.h"
#include "tests/stored_data.h"

namespace devbackend::testing {
namespace {

using Clock = std::chrono::steady_clock;

Json Status(const BackendProcess& b) { return Ok(b.Get("/api/security/status")); }

const Json kUnavailable{{"has_key", false}, {"key_recovery_needed", false}, {"credential_store_unavailable", true}};
const Json kOpen{{"has_key", true}, {"key_recovery_needed", false}, {"credential_store_unavailable", false}};

// A request for the data after the retry pause, as "Try again" sends it.
Reply TryAgain(const BackendProcess& b, const std::string& path) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  return b.Get(path);
}

// "Try again" until the store has given the key, as a user would press it
// once the keyring is unlocked: each try reads the store once, and a daemon
// slow to answer on a busy machine makes that try a 503 like any store that
// did not answer in time. The limit only catches a key never taken up.
Reply TryAgainUntilAnswered(const BackendProcess& b, const std::string& path) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  Reply reply = TryAgain(b, path);
  while (reply.status == 503 && Clock::now() < until) reply = TryAgain(b, path);
  return reply;
}

// Waits until the keyring's unlock prompt is up, or gone; the limit only
// catches a prompt that never comes or never goes.
void AwaitPrompt(const PrivateKeyring& keyring, bool shown) {
  for (const auto until = Clock::now() + std::chrono::seconds(20);
       keyring.PromptShown() != shown && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(keyring.PromptShown(), shown);
}

// Waits until the backend's unlock prompt is up, pressing "Try again" once a
// second meanwhile, as the user does while nothing is shown: a prompter slow
// to start on a busy machine may give up on a prompt before it shows, which
// counts as dismissed, and the backend asks again at the next request.
void AwaitPromptAsked(const PrivateKeyring& keyring, const BackendProcess& backend) {
  for (const auto until = Clock::now() + std::chrono::seconds(20); !keyring.PromptShown() && Clock::now() < until;) {
    const auto next_try = Clock::now() + std::chrono::milliseconds(1100);
    while (!keyring.PromptShown() && Clock::now() < next_try) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!keyring.PromptShown()) backend.Get("/api/security/status");
  }
  ASSERT_TRUE(keyring.PromptShown()) << "the user is asked to unlock the keyring";
}

// A letter that a first backend over `options` stored before it ended,
// and the key it is sealed under.
struct StoredLetter {
  std::string id;
  std::string key;
};
StoredLetter StoreLetterAndEnd(const LaunchOptions& options) {
  BackendProcess first(options);
  std::string id = StoreLetter(first);
  return {std::move(id), KeyText(first)};
}

// The process keyring shows no prompt: the backend's unlock prompt is
// dismissed at once. No key is made, neither over a store with data nor for
// a new one, nothing is written over the entry, and the data opens once the
// keyring is unlocked some other way.
TEST(LockedKeyringTest, ADismissedPromptMakesNoKeyAndTheDataOpensOnceUnlocked) {
  for (const bool with_data : {true, false}) {
    SCOPED_TRACE(with_data ? "a store with data" : "a new data directory");
    const TempDataDir dir;
    std::optional<std::string> key;
    std::string id;
    if (with_data) {
      BackendProcess first(LaunchOptions().DataDir(dir.path()));
      id = StoreLetter(first);
      key = KeyText(first);
    }
    ProcessKeyring().Lock();
    BackendProcess backend(LaunchOptions().DataDir(dir.path()));
    EXPECT_EQ(Status(backend), kUnavailable);
    const Reply waiting = backend.Get("/api/projects");
    EXPECT_EQ(waiting.status, 503);
    EXPECT_EQ(waiting.json()["error_code"], "CREDENTIAL_STORE_UNAVAILABLE");
    EXPECT_EQ(TryAgain(backend, "/api/projects").status, 503) << "a second prompt, dismissed too";
    // A locked keyring still tells a missing entry apart from a locked one,
    // so a new directory shows here that nothing was made while it was
    // locked. Once unlocked, the background load that the dismissed prompt
    // ended goes on and may make its key at any moment.
    if (!with_data) EXPECT_EQ(Entry(dir.path()), std::nullopt);

    ProcessKeyring().Unlock();
    if (with_data) {
      EXPECT_EQ(Entry(dir.path()), key) << "nothing written over the entry";
    }
    EXPECT_EQ(TryAgainUntilAnswered(backend, "/api/projects").status, 200);
    EXPECT_EQ(Status(backend), kOpen);
    if (with_data) {
      EXPECT_EQ(KeyText(backend), *key);
      EXPECT_EQ(Ok(backend.Get("/api/documents/" + id))["text"], kLetter);
    } else {
      EXPECT_EQ(Entry(dir.path()), KeyText(backend)) << "made once it could be kept";
    }
  }
}

// A keyring whose unlock prompt waits for the user: the backend answers
// while the prompt is up, ends on SIGTERM within the host's grace, and takes
// the key as soon as the keyring is unlocked in some other way, the prompt
// still waiting.
TEST(LockedKeyringTest, TheBackendAnswersWhileTheUnlockPromptWaits) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "Xvfb runs only under the test session";
  PrivateKeyring keyring(PrivateKeyring::Options{.prompts_wait = true});
  const TempDataDir dir;
  const LaunchOptions options =
      LaunchOptions().DataDir(dir.path()).Env("DBUS_SESSION_BUS_ADDRESS", keyring.address());
  const auto [id, key] = StoreLetterAndEnd(options);
  keyring.Lock();

  {
    SCOPED_TRACE("SIGTERM while the prompt is up");
    BackendProcess backend(options);
    EXPECT_EQ(backend.Get("/api/readiness").status, 200);
    AwaitPromptAsked(keyring, backend);
    EXPECT_EQ(Status(backend), kUnavailable);
    const Clock::time_point asked = Clock::now();
    const int status = backend.Stop(SIGTERM);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5)) << "within the host's grace";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  SCOPED_TRACE("unlocked in another program while the prompt is up");
  // GNOME Keyring keeps the prompt of the backend that ended up, and queues
  // the next backend's behind it. The prompt on the display would then not
  // be this backend's, and an unlock while this backend's request still
  // waits in that queue makes the daemon abort ("perform_next_unlock:
  // assertion failed: (!self->current)"). A daemon started again holds no
  // prompt, and this backend's is the one that shows.
  keyring.Restart();
  keyring.Lock();
  AwaitPrompt(keyring, false);
  BackendProcess backend(options);
  AwaitPromptAsked(keyring, backend);
  EXPECT_EQ(backend.Get("/api/readiness").status, 200);
  EXPECT_EQ(backend.Get("/api/documents/" + id).status, 503);
  keyring.Unlock();
  ASSERT_TRUE(keyring.PromptShown()) << "the prompt stays for the user to answer";
  EXPECT_EQ(TryAgainUntilAnswered(backend, "/api/documents/" + id).status, 200);
  EXPECT_EQ(Status(backend), kOpen);
  EXPECT_EQ(KeyText(backend), key);
}

// A keyring daemon started again without being unlocked loads its keyrings
// locked from disk, as after a login that did not unlock them. Its entries
// are there all the same: the backend takes the keyring for locked (503 and
// the unlock prompt), never for one without the key (423, whose advice to
// delete all data would lose what the keyring keeps the key to); the
// deletion of all data is refused; and once the keyring is unlocked the data
// opens without a restart.
TEST(LockedKeyringTest, AKeyringLoadedLockedFromDiskIsLockedNeverEmpty) {
  const bool prompts_wait = std::getenv("DISPLAY") != nullptr;
  PrivateKeyring keyring(PrivateKeyring::Options{.prompts_wait = prompts_wait});
  const TempDataDir dir;
  const LaunchOptions options =
      LaunchOptions().DataDir(dir.path()).Env("DBUS_SESSION_BUS_ADDRESS", keyring.address());
  const auto [id, key] = StoreLetterAndEnd(options);
  keyring.RestartLockedFromDisk();

  BackendProcess backend(options);
  if (prompts_wait) AwaitPromptAsked(keyring, backend);
  EXPECT_EQ(Status(backend), kUnavailable);
  const Reply document = backend.Get("/api/documents/" + id);
  EXPECT_EQ(document.status, 503) << document.body;
  EXPECT_EQ(document.json()["error_code"], "CREDENTIAL_STORE_UNAVAILABLE");
  const Reply deletion = backend.PostEmpty("/api/security/delete-all-data");
  EXPECT_EQ(deletion.status, 503) << "nothing is deleted while the keyring may hold the key: " << deletion.body;

  keyring.Unlock();
  EXPECT_EQ(TryAgainUntilAnswered(backend, "/api/documents/" + id).status, 200);
  EXPECT_EQ(Status(backend), kOpen);
  EXPECT_EQ(KeyText(backend), key);
}

// A store whose key the keyring did not hold when the backend started (a
// keyring put back from a backup later, say) waits for its key; once the
// entry is there, the requests that come find it, without a restart.
TEST(LockedKeyringTest, AnEntryThatAppearsBringsTheKeyWithoutARestart) {
  const TempDataDir dir;
  const auto [id, key] = StoreLetterAndEnd(LaunchOptions().DataDir(dir.path()));
  const std::optional<std::string> entry = KeyringOf(dir.path())->Read("database-key").value();
  ASSERT_TRUE(KeyringOf(dir.path())->Remove("database-key").ok());
  BackendProcess backend(LaunchOptions().DataDir(dir.path()));
  AwaitKeyLoaded(backend);
  EXPECT_EQ(backend.Get("/api/documents/" + id).status, 423);

  ASSERT_TRUE(KeyringOf(dir.path())->Write("database-key", *entry).ok());
  // The limit only catches an entry never looked for again.
  Reply read = backend.Get("/api/documents/" + id);
  for (const auto until = Clock::now() + std::chrono::seconds(30); read.status != 200 && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    read = backend.Get("/api/documents/" + id);
  }
  EXPECT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(KeyText(backend), key);
}

}  // namespace
}  // namespace devbackend::testing
