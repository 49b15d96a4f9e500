/*
 * Platform helpers for installing an update on POSIX systems: a private temporary directory that
 * owns its path, a detached spawn of an installer program, and an immediate exit. PrivateDirectory
 * removes its path recursively when destroyed, and a move empties the source, so only the last
 * owner deletes it. start_detached reports nothing back, and end_process_for_installer skips
 * destructors, so these two are meant to be the final steps of an install.
 */
#include "update_installer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

extern char** environ;

namespace webframe::detail {

ErrorOr<PrivateDirectory> PrivateDirectory::create() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return Error("no temporary folder: " + error.message());
  // mkdtemp creates the directory with mode 0700.
  std::string pattern = (base / "webframe-update-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable string
  // passed through data(). On failure errno holds the reason.
  if (!::mkdtemp(pattern.data())) return Error::from_errno(errno, "create a folder in " + base.string());
  return PrivateDirectory(std::filesystem::path(pattern));
}

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept : path_(std::move(other.path_)) {
  // Clearing the moved-from path turns its destructor into a no-op, so the directory is removed
  // exactly once.
  other.path_.clear();
}

PrivateDirectory::~PrivateDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The error_code overload does not throw, which a destructor must not do; a failed removal is
  // dropped because there is no caller to tell.
  std::filesystem::remove_all(path_, ignored);
}

void start_detached(const std::filesystem::path& program) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return;
  }
  // These opens run in the child before exec. The closefrom action below then drops every
  // descriptor above standard error that the child would otherwise inherit.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t all_signals;
  sigfillset(&all_signals);
  // The mask and default handlers only take effect because of the SETSIGMASK and SETSIGDEF flags
  // below. Together they undo any signals this process blocks or catches.
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  // SETSID puts the child in a new session, so signals sent to this process's session or group do
  // not reach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  // The spawn result and pid are not checked; the attribute objects are destroyed whether or not
  // the spawn worked.
  posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

void end_process_for_installer() {
  // _exit discards stdio buffers, so every open output stream is flushed first.
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace webframe::detail
