/*
 * Checks write_discovery_file and remove_discovery_file against the real data directory, with
 * BrokerApp supplying the token, version and state. pretend_listening marks the broker as running
 * on 5100 and stores a backend endpoint on 5200 without any server, which is all the writer reads.
 * The fixture removes the file after each test. The tests cover the exact text and mode, replacing
 * an older file and a symbolic link, creating the directory, each refusal leaving an existing file
 * as it was, the version fallback and removing a missing file.
 */
#include "integration_broker/discovery_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "integration_broker/testing/broker_app.h"
#include "integration_broker/testing/poison.h"

namespace tavrin {
namespace {

using testing::BrokerApp;
namespace fs = std::filesystem;

constexpr const char* kToken = "3f2e1d0c-9b8a-4f7e-8d6c-5b4a3f2e1d0c";

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Makes `app`'s broker count as listening on port 5100 (no real server) with
// the backend on 5200.
void pretend_listening(BrokerApp& app) {
  {
    auto fields = app.host().fields.lock();
    (*fields)->running = true;
    (*fields)->port = 5100;
  }
  app.store_endpoint(5200);
}

class DiscoveryFileTest : public ::testing::Test {
 protected:
  // The state is prepared before each test body, so a plain write succeeds unless the test changes
  // something.
  DiscoveryFileTest() : app(std::string(kToken)) { pretend_listening(app); }
  ~DiscoveryFileTest() override { remove_discovery_file(); }
  BrokerApp app;
};

TEST_F(DiscoveryFileTest, WritesTheRecordOwnerOnly) {
  ASSERT_TRUE(write_discovery_file(app.handle()).ok());
  EXPECT_EQ(discovery_file_path(), data_dir() / "integration.json");
  // The expected text fixes member order, two-space indentation and the absence of a final line
  // break; 1.0.8 is the version BrokerApp configures when given none other.
  EXPECT_EQ(read_file(discovery_file_path()), std::string("{\n"
                                                          "  \"version\": 1,\n"
                                                          "  \"app_version\": \"1.0.8\",\n"
                                                          "  \"backend_port\": 5200,\n"
                                                          "  \"broker_port\": 5100,\n"
                                                          "  \"token\": \"") +
                                                  kToken + "\"\n}");
  struct stat info {};
  ASSERT_EQ(::stat(discovery_file_path().c_str(), &info), 0);
  // Only the permission bits are compared: 0600, read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DiscoveryFileTest, ReplacesALongerFileAndNarrowsItsRights) {
  {
    // The older file is longer and readable by group and others; the new one must keep neither its
    // tail nor its 0644 rights.
    std::ofstream old(discovery_file_path());
    old << std::string(500, 'x');
  }
  ::chmod(discovery_file_path().c_str(), 0644);
  ASSERT_TRUE(write_discovery_file(app.handle()).ok());
  std::string text = read_file(discovery_file_path());
  // Any leftover x would show the file was overwritten without being cut to the new length.
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text.find('x'), std::string::npos);
  struct stat info {};
  ::stat(discovery_file_path().c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DiscoveryFileTest, DoesNotFollowASymbolicLink) {
  fs::path elsewhere = data_dir() / "elsewhere.txt";
  {
    std::ofstream target(elsewhere);
    target << "keep";
  }
  // The file's own path is made a link to another file, which the write must replace rather than
  // write through.
  fs::create_symlink(elsewhere, discovery_file_path());
  ASSERT_TRUE(write_discovery_file(app.handle()).ok());
  // The link is replaced by the file; what it pointed to is untouched.
  EXPECT_FALSE(fs::is_symlink(discovery_file_path()));
  EXPECT_NE(read_file(discovery_file_path()).find("\"token\""), std::string::npos);
  EXPECT_EQ(read_file(elsewhere), "keep");
  fs::remove(elsewhere);
}

TEST_F(DiscoveryFileTest, CreatesAMissingDataDirectory) {
  fs::remove_all(data_dir());
  ASSERT_TRUE(write_discovery_file(app.handle()).ok());
  EXPECT_TRUE(fs::exists(discovery_file_path()));
}

TEST_F(DiscoveryFileTest, FailsWhenTheDataDirectoryCannotBeMade) {
  fs::remove_all(data_dir());
  { std::ofstream blocker(data_dir()); }
  auto written = write_discovery_file(app.handle());
  fs::remove(data_dir());
  fs::create_directories(data_dir());
  ASSERT_TRUE(written.is_error());
  EXPECT_EQ(written.error().message().rfind("could not create the data directory: ", 0), 0u)
      << written.error().message();
}

TEST(DiscoveryFileRefusalTest, RefusesBeforeTouchingTheFile) {
  struct Case {
    const char* name;
    std::function<void(BrokerApp&)> arrange;
    const char* error;
  } cases[] = {
      {"poisoned", [](BrokerApp& a) { testing::poison(a.host().fields); }, "integration state unavailable"},
      {"no token", [](BrokerApp& a) { (**a.host().fields.lock()).token.reset(); }, "no integration token"},
      {"not running", [](BrokerApp& a) { (**a.host().fields.lock()).running = false; },
       "integration broker not running"},
      {"no endpoint", [](BrokerApp& a) { (**a.handle().state<ManagedOrigin>().endpoint->lock()).reset(); },
       "The backend endpoint is not available yet."},
      {"endpoint lock poisoned", [](BrokerApp& a) { testing::poison(*a.handle().state<ManagedOrigin>().endpoint); },
       "The backend endpoint is not available yet."},
  };
  // Each case starts from a fresh app and an existing file holding "previous", so the check after
  // the call shows the refusal came before the file was touched.
  for (const auto& c : cases) {
    BrokerApp fresh{std::string(kToken)};
    pretend_listening(fresh);
    { std::ofstream existing(discovery_file_path()); existing << "previous"; }
    c.arrange(fresh);
    auto written = write_discovery_file(fresh.handle());
    ASSERT_TRUE(written.is_error()) << c.name;
    EXPECT_EQ(written.error().message(), c.error) << c.name;
    EXPECT_EQ(read_file(discovery_file_path()), "previous") << c.name;
  }
  remove_discovery_file();
}

TEST(DiscoveryFileWithoutVersionTest, WritesUnknown) {
  // With no configured version, the file must carry "unknown" in its place.
  BrokerApp app(std::string(kToken), std::nullopt);
  pretend_listening(app);
  ASSERT_TRUE(write_discovery_file(app.handle()).ok());
  EXPECT_NE(read_file(discovery_file_path()).find("\"app_version\": \"unknown\","), std::string::npos);
  remove_discovery_file();
}

TEST(RemoveDiscoveryFileTest, RemovesAndIgnoresAMissingFile) {
  { std::ofstream file(discovery_file_path()); }
  remove_discovery_file();
  EXPECT_FALSE(fs::exists(discovery_file_path()));
  // The second call finds no file and must still return quietly.
  remove_discovery_file();
}

}  // namespace
}  // namespace tavrin
