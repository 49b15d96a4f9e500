// A credential store of the test process's own for the backends it starts:
// a D-Bus session with an unlocked GNOME Keyring in a temporary home. Tests
// never reach the user's keyring, and no keyring of theirs can wait on a
// password prompt that nobody answers: the keyring has no display to show a
// prompt on, so one is dismissed at once, unless a test asks for a keyring
// whose prompts wait.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "security/secret_store.h"

namespace devbackend::testing {

class PrivateKeyring {
 public:
  struct Options {
    // An X display of the keyring's own, on which its unlock prompt shows
    // and waits for an answer that nobody gives.
    bool prompts_wait = false;
  };
  // Throws when the keyring cannot be started.
  explicit PrivateKeyring(Options options);
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // The bus address to give a backend.
  const std::string& address() const { return address_; }

  // Locks the keyring, as the user or the desktop may.
  void Lock() const;
  // Unlocks it with its password, without a prompt, as the user does in
  // another program (a prompt already up stays up).
  void Unlock() const;
  // Whether an unlock prompt is up on the keyring's display: a window of the
  // prompter's, not the prompter's process, which outlives its last prompt.
  bool PromptShown() const;
  // Stops the keyring's daemon (SIGSTOP), as a hung daemon is: every call
  // to it waits. Resume lets it go on with what it was sent meanwhile; the
  // keyring's end resumes it too.
  void Stall();
  void Resume();
  // Ends the keyring's daemon as a crash does (SIGKILL) and starts it again
  // on the same bus with the same keyrings, unlocked, as a desktop session
  // brings a crashed daemon back.
  void Restart();
  // The same, but the daemon is not unlocked: its keyrings load locked from
  // disk, as after a login that did not unlock them.
  void RestartLockedFromDisk();

 private:
  void StartDisplay();
  void StartBus();
  void StartDaemon(bool locked = false);
  void EndDaemon();
  void Stop();

  std::filesystem::path home_;
  std::string display_;  // ":n", or empty
  std::string address_;
  pid_t display_pid_ = 0;
  pid_t bus_pid_ = 0;
  pid_t stalled_ = 0;
  int output_ = -1;
};

// The process's keyring, started on first use and stopped when the process
// ends. Throws when it cannot be started.
PrivateKeyring& ProcessKeyring();
// Its bus address.
const std::string& PrivateKeyringBus();

// A bus address where nothing listens: a backend given it finds no
// credential store, at once.
inline constexpr const char* kNoSecretServiceBus =
    "unix:path=/nonexistent/tavrin-no-secret-service";

// The entries a backend with the data directory `data_dir` keeps in the
// process's keyring, for the test to look at or change. The test process
// then speaks to that bus for the rest of its life.
std::unique_ptr<SecretStore> KeyringOf(const std::filesystem::path& data_dir);

}  // namespace devbackend::testing
