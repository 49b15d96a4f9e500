// One running instance per user and application: a second start hands its
// command line and working folder to the running instance and ends with exit
// status 0 before it opens any window.
//
// The rendezvous is a lock file "<identifier>-sim" and a Unix socket
// "<identifier>-sic" (the application identifier of the context) in
// $XDG_RUNTIME_DIR when that is an absolute path, else in a folder the
// application names. The running instance holds the lock for its whole life
// and takes hand-overs only from processes of its own user; the second start
// talks only to an instance of its own user. Both descriptors are
// close-on-exec and released by the pre-exit clean-up, so a restarted process
// can take the lock again.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "webframe/app_handle.h"
#include "webframe/plugin.h"

namespace webframe {

inline constexpr const char* kSingleInstancePluginName = "single-instance";

// Runs on the running instance's main thread with the second start's
// arguments (the program first) and working folder.
using SecondStartCallback =
    std::function<void(const AppHandle& app, const std::vector<std::string>& args, const std::string& cwd)>;

// The plugin "single-instance". Its `init`, while the application is built,
// decides: the first instance starts listening; any later one hands over and
// ends the process with status 0 (when the hand-over fails, it says why on
// standard error and still ends with 0: the lock shows that an instance runs).
// The build fails only when the rendezvous folder cannot be used.
std::shared_ptr<Plugin> single_instance_plugin(const std::filesystem::path& fallback_dir,
                                               SecondStartCallback on_second_start);

}  // namespace webframe
