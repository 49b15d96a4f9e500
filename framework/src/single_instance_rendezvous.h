// The two sides of the single-instance rendezvous. Internal to the framework.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webframe/single_instance.h"
#include "webframe/status.h"
#include "webframe/thread.h"

namespace webframe::detail {

// What a second start tells the running instance.
struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

struct RendezvousPaths {
  std::filesystem::path lock;
  std::filesystem::path socket;
};

// `xdg_runtime_dir` when it is an absolute path, else `fallback`.
std::filesystem::path rendezvous_dir(const char* xdg_runtime_dir, const std::filesystem::path& fallback);
RendezvousPaths rendezvous_paths(const std::filesystem::path& dir, std::string_view identifier);

// The running instance's side: the held lock and the listening socket.
class InstanceListener {
 public:
  // Creates the folder when missing and takes the lock file. Answers null
  // when another process holds the lock.
  static ErrorOr<std::unique_ptr<InstanceListener>> claim(const RendezvousPaths& paths);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Replaces a stale socket file, listens, and hands every hand-over from a
  // process of this user to `deliver`, on the listener's own thread.
  Status listen(std::function<void(HandOver)> deliver);

  // Stops listening, removes the socket file, then releases the lock.
  // Idempotent.
  void release();

 private:
  InstanceListener(RendezvousPaths paths, int lock_fd);
  void serve(const std::function<void(HandOver)>& deliver);

  const RendezvousPaths paths_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::optional<Thread> thread_;
};

// The second start's side: sends `message` to the instance listening at
// `socket` and waits for its receipt. While nothing listens there yet (the
// running instance may be between taking the lock and listening) it tries
// again for up to `patience`.
Status hand_over(const std::filesystem::path& socket, const HandOver& message, std::chrono::milliseconds patience);

// The plugin over an already resolved folder.
std::shared_ptr<Plugin> single_instance_plugin_in(std::filesystem::path dir, SecondStartCallback on_second_start);

}  // namespace webframe::detail
