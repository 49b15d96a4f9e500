// Start-up outcomes that end the process, checked in child processes.
#include "startup/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "storage/harden_data_dir.h"
#include "testing/test_data_dir.h"

namespace tavrin {
namespace {

// A death test's child runs the test again from its start, in a process of
// its own that ends inside the check, before any TearDown. It works in its
// parent's folder, which the parent removes when it ends: each run starts
// from an empty folder, and what the child leaves there the parent can check.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::clear_test_data_dir();
    root_ = testing::test_data_dir();
    data_dir_ = root_ / "data";
    // The child resolves its data directory from this variable.
    ::setenv("TAVRIN_DATA_DIR", data_dir_.c_str(), 1);
  }

  static StartupOptions options_with(std::function<webframe::AppContext()> build) {
    StartupOptions options;
    options.build_context = std::move(build);
    options.open_credential_store = [] { return std::make_unique<InMemoryCredentialStore>(); };
    return options;
  }

  // Left by the child when it builds the context; only the child's memory
  // would hold a flag.
  void note_context_built() const { std::ofstream(root_ / "context-built"); }
  bool context_built() const { return std::filesystem::exists(root_ / "context-built"); }

  std::filesystem::path root_;
  std::filesystem::path data_dir_;
};

TEST_F(StartupTest, DirectoryOfAnotherUserRefusesTheStartWithExitCodeOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  std::filesystem::create_directories(data_dir_);
  ASSERT_EQ(::chown(data_dir_.c_str(), 65534, 65534), 0);
  EXPECT_EXIT(std::exit(run(options_with([this] {
                note_context_built();
                return webframe::AppContext();
              }))),
              ::testing::ExitedWithCode(kRefusedExitCode),
              "^\\[tavrin\\] Refusing to start with an unprotected data directory: "
              "the data directory belongs to another user\n$");
  EXPECT_FALSE(context_built());
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "logs"));
}

TEST_F(StartupTest, SymbolicLinkRefusesTheStartWithTheSystemText) {
  std::filesystem::create_directories(root_ / "elsewhere");
  std::filesystem::create_directory_symlink(root_ / "elsewhere", data_dir_);
  EXPECT_EXIT(std::exit(run(options_with([] { return webframe::AppContext(); }))),
              ::testing::ExitedWithCode(kRefusedExitCode),
              "^\\[tavrin\\] Refusing to start with an unprotected data directory: "
              "Not a directory\n$");
  EXPECT_FALSE(std::filesystem::exists(root_ / "elsewhere" / "logs"));
}

TEST_F(StartupTest, PanickingContextBuildEndsWithThePanicCode) {
  EXPECT_EXIT(std::exit(run(options_with([]() -> webframe::AppContext { webframe::panic("bad compiled-in text"); }))),
              ::testing::ExitedWithCode(webframe::kPanicExitCode),
              "panicked at .*bad compiled-in text(.|\n)*The generated application context panicked during creation");
}

TEST_F(StartupTest, ContextThreadHasTheLargeStack) {
  size_t stack = 0;
  build_context_on_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return webframe::AppContext();
  });
  EXPECT_EQ(stack, kContextThreadStack);
}

}  // namespace
}  // namespace tavrin
