/*
 * Tests the single-instance rendezvous end to end: how the folder and file names are chosen,
 * exclusive claiming of the lock, delivery of a hand-over to a listener that starts late behind a
 * stale socket file, removal of the socket on release, folders too deep for a socket address, and
 * descriptors kept out of child programs. Each fixture test works in its own temporary folder,
 * removed before and after the test. The last test runs this same test program again through
 * /proc/self/exe, with an environment variable that enables the otherwise skipped
 * SingleInstanceChild test, so that a real second process hands over to the first and ends.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "single_instance_rendezvous.h"
#include "webframe/testing/fake_app.h"

// The parent's environment, copied into each spawned child after the added entries.
extern char** environ;

namespace webframe::detail {
namespace {

using namespace std::chrono_literals;

// Set for the copy of this test program that plays the second start.
constexpr const char* kChildDirVariable = "WEBFRAME_TEST_SECOND_START_DIR";
constexpr const char* kIdentifier = "org.example.single";

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and separate tests apart; removing first
    // clears anything left by a crashed earlier run.
    dir_ = std::filesystem::temp_directory_path() /
           ("single_instance_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    paths_ = rendezvous_paths(dir_, kIdentifier);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  RendezvousPaths paths_;
};

// Runs `argv` with `env` added, in `cwd`; answers its standard output and exit status.
std::pair<std::string, int> run_child(std::vector<std::string> argv, std::vector<std::string> env = {},
                                      const std::string& cwd = "/") {
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child; the dup2 onto descriptor 1 gives the child a
  // copy without that flag, so its output still reaches the pipe.
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof(buffer))) > 0;) output.append(buffer, got);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal rather than by exiting answers -1.
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(RendezvousTest, RuntimeFolderWhenAbsoluteElseFallback) {
  // Only an absolute runtime folder is used; null, empty and relative values fall back.
  EXPECT_EQ(rendezvous_dir("/run/user/1000", "/data"), "/run/user/1000");
  EXPECT_EQ(rendezvous_dir(nullptr, "/data"), "/data");
  EXPECT_EQ(rendezvous_dir("", "/data"), "/data");
  EXPECT_EQ(rendezvous_dir("run/user", "/data"), "/data");
  auto paths = rendezvous_paths("/run/user/1000", "de.example.app");
  // Lock and socket share the folder and the identifier, told apart only by their suffixes.
  EXPECT_EQ(paths.lock, "/run/user/1000/de.example.app-sim");
  EXPECT_EQ(paths.socket, "/run/user/1000/de.example.app-sic");
}

TEST_F(SingleInstanceTest, OneHolderAtATimeAndTheLockComesBackOnRelease) {
  auto first = InstanceListener::claim(paths_);
  ASSERT_TRUE(first.ok()) << first.error().message();
  ASSERT_NE(first.value(), nullptr);
  // A claim while another holder has the lock is not an error: it succeeds with a null listener.
  auto second = InstanceListener::claim(paths_);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), nullptr);
  // After release the same process can claim again, so nothing of the first claim lingers.
  first.value()->release();
  auto again = InstanceListener::claim(paths_);
  ASSERT_TRUE(again.ok());
  EXPECT_NE(again.value(), nullptr);
}

TEST_F(SingleInstanceTest, HandOverReachesTheListenerEvenWhileItIsStillStarting) {
  auto listener = InstanceListener::claim(paths_).release_value();
  std::mutex mutex;
  std::vector<HandOver> received;
  // A stale socket file from a crashed instance is in the way.
  std::ofstream(paths_.socket) << "stale";
  // Listening starts 100 ms late, so hand_over first finds nothing listening and must retry within
  // its five seconds of patience.
  std::thread late_start([&] {
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(listener->listen([&](HandOver message) {
                  std::lock_guard lock(mutex);
                  received.push_back(std::move(message));
                }).ok());
  });
  // The non-ASCII argument checks that the arguments arrive byte for byte.
  Status sent = hand_over(paths_.socket, HandOver{{"app", "--flag", "ümlaut"}, "/home/x"}, 5s);
  // Joined before checking so the assertion on listen has run; `received` is read under the mutex
  // because delivery runs on the listener's thread.
  late_start.join();
  ASSERT_TRUE(sent.ok()) << sent.error().message();
  std::lock_guard lock(mutex);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"app", "--flag", "ümlaut"}));
  EXPECT_EQ(received[0].cwd, "/home/x");
}

TEST_F(SingleInstanceTest, ReleaseRemovesTheSocketSoNobodyIsReachedAfterwards) {
  auto listener = InstanceListener::claim(paths_).release_value();
  ASSERT_TRUE(listener->listen([](HandOver) {}).ok());
  EXPECT_TRUE(std::filesystem::exists(paths_.socket));
  listener->release();
  EXPECT_FALSE(std::filesystem::exists(paths_.socket));
  // Zero patience means one attempt; the error carries the connect failure with the system's text
  // for the missing file.
  Status sent = hand_over(paths_.socket, HandOver{}, 0ms);
  ASSERT_TRUE(sent.is_error());
  EXPECT_EQ(sent.error().message(), "connect " + paths_.socket.string() + ": No such file or directory");
}

TEST_F(SingleInstanceTest, AFolderPathTooLongForASocketAddressStillWorks) {
  std::filesystem::path deep = dir_;
  while (deep.string().size() < 150) deep /= "a-rather-long-folder-name";
  auto paths = rendezvous_paths(deep, kIdentifier);
  auto listener = InstanceListener::claim(paths).release_value();
  std::atomic<int> received{0};
  ASSERT_TRUE(listener->listen([&](HandOver) { ++received; }).ok());
  EXPECT_TRUE(hand_over(paths.socket, HandOver{{"x"}, "/"}, 1s).ok());
  EXPECT_EQ(received, 1);
}

TEST_F(SingleInstanceTest, ChildProgramsInheritNeitherDescriptor) {
  auto listener = InstanceListener::claim(paths_).release_value();
  ASSERT_TRUE(listener->listen([](HandOver) {}).ok());
  // ls lists its own open descriptors; /proc shows a file as its path and a socket as
  // "socket:[...]", so neither the lock file nor any socket may appear.
  auto [listing, status] = run_child({"/bin/ls", "-l", "/proc/self/fd/"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(listing.find(paths_.lock.string()), std::string::npos) << listing;
  EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
}

AppContext context_with_identifier() {
  AppContext context = testing::FakeApp::default_context();
  context.config.identifier = kIdentifier;
  return context;
}

// The second start: this test program again, told where the rendezvous is.
TEST(SingleInstanceChild, HandsOverAndExits) {
  const char* dir = std::getenv(kChildDirVariable);
  // Skipped in ordinary runs; only the parent test sets the variable.
  if (!dir) GTEST_SKIP() << "runs only as the second start that ASecondStartHandsOverAndEndsWithStatusZero launches";
  Builder builder;
  // No callback: this process only ever plays the second start.
  builder.plugin(single_instance_plugin_in(dir, nullptr));
  testing::FakeApp app(std::move(builder), context_with_identifier());
  // Flushes stdout because _exit does not, so the parent's pipe gets the test output; status 3
  // fails the parent's check for zero if the plugin let the process go on.
  std::fflush(nullptr);
  _exit(3);  // the plugin should have ended the process
}

TEST_F(SingleInstanceTest, ASecondStartHandsOverAndEndsWithStatusZero) {
  std::vector<std::vector<std::string>> calls;
  std::string folder;
  Builder builder;
  // The callback checks that delivery reaches it on the main thread, not on the listener's thread.
  builder.plugin(single_instance_plugin_in(dir_, [&](const AppHandle& app, const std::vector<std::string>& args,
                                                     const std::string& cwd) {
    EXPECT_TRUE(app.on_main_thread());
    calls.push_back(args);
    folder = cwd;
  }));
  testing::FakeApp app(std::move(builder), context_with_identifier());

  std::string filter = "--gtest_filter=SingleInstanceChild.HandsOverAndExits";
  // The child starts in /tmp, so the handed-over folder is checked against a known value; the
  // filter flag is the child's last argument.
  auto [output, status] = run_child({"/proc/self/exe", filter}, {std::string(kChildDirVariable) + "=" + dir_.string()},
                                    "/tmp");
  EXPECT_EQ(status, 0) << output;
  // Runs the main-thread work that the delivery queued; the callback runs only here.
  app.drain_main();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].back(), filter);
  EXPECT_EQ(folder, "/tmp");

  // The pre-exit clean-up lets a restarted process take over.
  app.handle().cleanup_before_exit();
  auto next = InstanceListener::claim(paths_);
  ASSERT_TRUE(next.ok());
  EXPECT_NE(next.value(), nullptr);
}

}  // namespace
}  // namespace webframe::detail
