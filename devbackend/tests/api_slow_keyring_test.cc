// The backend beside a keyring that is slow, stalled or crashed: only the
// requests about the credential store itself (a key restore, the deletion
// of all data) wait for it; every other request works from what the
// backend already knows. A keyring that answers late fails none of them,
// and a stalled one holds them only until a cap, whatever stalled before.
// Against a real GNOME Keyring, its daemon stopped with SIGSTOP.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/backend_process.h"
#include "tests/key_safety.h"
#include "tests/private_keyring.h"
#include "tests/stored_data.h"

namespace devbackend::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Only a hang-catcher: a request that waits on a stalled keyring answers
// once the keyring has not answered for a few seconds, far below D-Bus's
// own 25 s (the figures are bench/devbackend_stalled_keyring_bench's).
constexpr auto kHang = std::chrono::seconds(20);

// What a user does that stores something, and must not wait for the
// keyring: each answers 200.
void StoreWithoutTheKeyring(const BackendProcess& b, const std::string& project_name) {
  const std::string project = Ok(b.Send("POST", "/api/projects", Json{{"name", project_name}}))["id"];
  const std::string id = Ok(b.Send("POST", "/api/documents/paste",
                                   Json{{"text", "Anna Schmidt, anna@example.com"}, {"project_id", project}}))["id"];
  EXPECT_EQ(b.PostEmpty("/api/documents/" + id + "/detect").status, 200);
  Ok(b.Send("POST", "/api/documents/" + id + "/anonymize", Json::object()));
  Ok(b.Send("POST", "/api/rules", Json{{"term", project_name}, {"kind", "never_flag"}}));
}

// The requests about the credential store: they answer 503 while it is
// stalled, changing nothing, and within the hang-catcher.
void ExpectRefusedWhileStalled(const BackendProcess& b, const std::string& key) {
  for (const char* path : {"/api/security/key", "/api/security/delete-all-data"}) {
    SCOPED_TRACE(path);
    const Clock::time_point asked = Clock::now();
    const Reply r = std::string(path) == "/api/security/key" ? b.Send("POST", path, Json{{"key_base64", key}})
                                                             : b.PostEmpty(path);
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_EQ(r.json()["error_code"], "CREDENTIAL_STORE_UNAVAILABLE");
    EXPECT_LT(Clock::now() - asked, kHang);
  }
}

std::vector<std::string> ProjectNames(const BackendProcess& b) {
  std::vector<std::string> names;
  for (const Json& project : Ok(b.Get("/api/projects"))) names.push_back(project["name"]);
  return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The keyring's daemon stops while the backend holds the key: reads and
// writes of the data go on, the log verifies from the proof the backend
// knows, and only a key restore and the deletion of all data answer 503.
// Once the daemon goes on, the proof reaches it, and a restart finds
// everything stored meanwhile.
TEST(StalledKeyringTest, OnlyTheRequestsAboutTheCredentialStoreWaitForIt) {
  const TempDataDir dir;
  const LaunchOptions options = LaunchOptions().DataDir(dir.path());
  std::optional<BackendProcess> backend(std::in_place, options);
  const std::string id = StoreLetter(*backend);
  const std::string key = KeyText(*backend);

  ProcessKeyring().Stall();
  EXPECT_EQ(Ok(backend->Get("/api/documents/" + id))["text"], kLetter);
  StoreWithoutTheKeyring(*backend, "Akte Stillstand");
  EXPECT_EQ(KeyText(*backend), key) << "a key backup";
  EXPECT_EQ(Ok(backend->Get("/api/processing-log/verify"))["status"], "ok");
  ExpectRefusedWhileStalled(*backend, key);
  EXPECT_EQ(Ok(backend->Get("/api/documents/" + id))["text"], kLetter) << "nothing deleted";
  ProcessKeyring().Resume();

  backend.reset();
  EXPECT_EQ(Entry(dir.path()), key);
  EXPECT_FALSE(Entry(dir.path(), kStagedKeyEntry));
  backend.emplace(options);
  EXPECT_TRUE(Has(ProjectNames(*backend), "Akte Stillstand"));
  EXPECT_EQ(Ok(backend->Get("/api/processing-log/verify"))["status"], "ok");
  EXPECT_EQ(KeyText(*backend), key);
}

// A keyring stalled before the backend starts holds up only what waits for
// the key; once it answers, the backend works. The time its first answer
// took (the background load waits without a deadline) teaches nothing:
// stalled again, the keyring holds a request no longer than before.
TEST(StalledKeyringTest, AStallAtTheStartLengthensNoLaterWait) {
  const TempDataDir dir;
  const LaunchOptions options = LaunchOptions().DataDir(dir.path());
  std::string id, key;
  {
    BackendProcess first(options);
    id = StoreLetter(first);
    key = KeyText(first);
  }

  ProcessKeyring().Stall();
  std::optional<BackendProcess> backend(std::in_place, options);
  // Longer than the cap would let a learned wait grow to D-Bus's own
  // timeout, as the start's wait once taught.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  ProcessKeyring().Resume();
  AwaitKeyLoaded(*backend);
  StoreWithoutTheKeyring(*backend, "Akte Vorher");
  EXPECT_EQ(Ok(backend->Send("POST", "/api/security/key", Json{{"key_base64", key}}))["key_recovery_needed"], false);

  ProcessKeyring().Stall();
  StoreWithoutTheKeyring(*backend, "Akte Nachher");
  ExpectRefusedWhileStalled(*backend, key);
  ProcessKeyring().Resume();

  backend.reset();
  EXPECT_EQ(Entry(dir.path()), key);
  backend.emplace(options);
  const std::vector<std::string> names = ProjectNames(*backend);
  EXPECT_TRUE(Has(names, "Akte Vorher"));
  EXPECT_TRUE(Has(names, "Akte Nachher"));
  EXPECT_EQ(Ok(backend->Get("/api/documents/" + id))["text"], kLetter);
  EXPECT_EQ(Ok(backend->Get("/api/processing-log/verify"))["status"], "ok");
}

// A keyring that answers late, as on a busy machine (here: its daemon
// paused for two seconds while the requests run), fails none of them:
// neither those that store data nor a key backup, a key restore or the
// deletion of all data.
TEST(SlowKeyringTest, AKeyringPausedForTwoSecondsFailsNoRequest) {
  const TempDataDir dir;
  BackendProcess backend(LaunchOptions().DataDir(dir.path()));
  StoreLetter(backend);
  const std::string key = KeyText(backend);
  const auto paused_while = [](const std::vector<std::function<Reply()>>& requests) {
    ProcessKeyring().Stall();
    std::vector<std::future<Reply>> answers;
    for (const auto& request : requests) answers.push_back(std::async(std::launch::async, request));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ProcessKeyring().Resume();
    for (auto& answer : answers) {
      const Reply r = answer.get();
      EXPECT_EQ(r.status, 200) << r.body;
    }
  };

  paused_while({
      [&] { return backend.Send("POST", "/api/documents/paste", Json{{"text", "Anna Schmidt"}}); },
      [&] { return backend.Send("POST", "/api/projects", Json{{"name", "Neu"}}); },
      [&] { return backend.Get("/api/security/key"); },
      [&] { return backend.Send("POST", "/api/security/key", Json{{"key_base64", key}}); },
  });
  EXPECT_EQ(Entry(dir.path()), key);

  paused_while({[&] { return backend.PostEmpty("/api/security/delete-all-data"); }});
  const std::string fresh = KeyText(backend);
  EXPECT_NE(fresh, key);
  EXPECT_EQ(Entry(dir.path()), fresh);
  EXPECT_FALSE(Entry(dir.path(), kStagedKeyEntry));
  EXPECT_EQ(Ok(backend.Get("/api/processing-log/verify"))["status"], "ok");
}

// The keyring's daemon crashes and the session starts it again: the backend
// speaks to the new daemon. A call that meets the old one gone may fail;
// the next one finds the new daemon.
TEST(RestartedKeyringTest, TheBackendSpeaksToTheDaemonStartedInItsPlace) {
  PrivateKeyring keyring(PrivateKeyring::Options{});
  const TempDataDir dir;
  BackendProcess backend(LaunchOptions().DataDir(dir.path()).Env("DBUS_SESSION_BUS_ADDRESS", keyring.address()));
  const std::string id = StoreLetter(backend);
  const std::string key = KeyText(backend);

  keyring.Restart();
  Ok(backend.Send("POST", "/api/projects", Json{{"name", "Neu"}}));
  const Json restore{{"key_base64", key}};
  const Reply first = backend.Send("POST", "/api/security/key", restore);
  if (first.status != 200) EXPECT_EQ(first.json()["error_code"], "CREDENTIAL_STORE_UNAVAILABLE") << first.body;
  Ok(backend.Send("POST", "/api/security/key", restore));
  EXPECT_EQ(Ok(backend.Get("/api/processing-log/verify"))["status"], "ok");
  EXPECT_EQ(Ok(backend.Get("/api/documents/" + id))["text"], kLetter);
}

}  // namespace
}  // namespace devbackend::testing
