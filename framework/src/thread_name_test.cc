/*
 * Tests thread naming: inside run_main the framework's name for the main thread is "main" while
 * the system name stays the executable's, and a thread from Thread::spawn carries its name in both
 * places, the system's cut to 15 characters.
 */
#include <errno.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "webframe/panic.h"
#include "webframe/thread.h"

namespace webframe {
namespace {

std::string system_name(const char* comm_file) {
  std::ifstream in(comm_file);
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(ThreadNameTest, TheMainThreadKeepsTheExecutablesName) {
  // Linux keeps at most 15 characters of a thread's name, so the executable name is cut the same
  // way.
  const std::string executable = std::string(program_invocation_short_name).substr(0, 15);
  ASSERT_EQ(system_name("/proc/self/comm"), executable);
  std::string hook_name, system_name_inside;
  run_main([&] {
    hook_name = current_thread_name();
    system_name_inside = system_name("/proc/self/comm");
    return 0;
  });
  EXPECT_EQ(hook_name, "main");
  EXPECT_EQ(system_name_inside, executable);
}

TEST(ThreadNameTest, AThreadTheFrameworkStartsCarriesItsName) {
  std::string hook_name, system_name_inside;
  auto thread = Thread::spawn({"backend-launcher-thread", 0}, [&] {
    hook_name = current_thread_name();
    // /proc/thread-self reads the spawned thread's own name, where /proc/self would give the main
    // thread's.
    system_name_inside = system_name("/proc/thread-self/comm");
  });
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(thread.value().join());
  EXPECT_EQ(hook_name, "backend-launcher-thread");
  // The 23-character name as the system keeps it: its first 15 characters.
  EXPECT_EQ(system_name_inside, "backend-launche");
}

}  // namespace
}  // namespace webframe
