// The sample crash reports that the settings show, as the stand-in backend
// serves them, against the reports the system really writes over one data
// directory: the host's panic through its panic hook, the host's report of
// the stand-in itself ending unasked through the exit watch, and a frontend
// error as the stand-in queues it. A sample must be a report of a kind the
// system writes, with the same fields, types and version.
#include <signal.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <set>

#include "crash/app_version.h"
#include "crash/crash_hook.h"
#include "crash/crash_queue.h"
#include "crash/host_panic_report.h"
#include "supervision/backend_exit_watch.h"
#include "supervision/backend_output.h"
#include "supervision/backend_process.h"
#include "supervision/testing/supervision_test_support.h"
#include "testing/private_secret_service.h"
#include "testing/test_data_dir.h"
#include "webframe/thread.h"
#include "window/app_config.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using webframe::Json;

// The stand-in, started as the launcher starts the backend, with crash
// reporting offered and a private keyring of its own (the session's bus may
// start a keyring that waits on a password prompt nobody answers); its port
// from the handshake.
struct StandIn {
  // Outlives the stand-in, which keeps its database key there.
  std::unique_ptr<testing::PrivateSecretService> keyring;
  std::unique_ptr<ChildProcess> child;
  // Kept open: a write to a closed pipe would end the stand-in by a signal.
  std::unique_ptr<InputPipe> out;
  uint16_t port = 0;
};

StandIn start_stand_in() {
  StandIn stand_in;
  stand_in.keyring =
      std::make_unique<testing::PrivateSecretService>("crash_samples", testing::PrivateSecretService::Scope::kHandedOn);
  EXPECT_EQ(stand_in.keyring->unavailable(), "");
  ChildSpec spec;
  spec.program = STAND_IN_BACKEND_PATH;
  spec.args = {"serve", "--host", "127.0.0.1", "--port", "0", "--test-switches",
               R"({"crash_reporting_available": true})"};
  spec.env = {{"TAVRIN_API_TOKEN", testing::kTestToken},
              {"TAVRIN_NATIVE_LAUNCH_ID", testing::kTestLaunchId},
              {"DBUS_SESSION_BUS_ADDRESS", stand_in.keyring->address()}};
  spec.stderr_stream = ChildSpec::Stream::Null;
  stand_in.child = spawn_child(spec).release_value();
  stand_in.out = stand_in.child->take_stdout();
  std::string line;
  for (char c; !stand_in.port;) {
    auto n = stand_in.out->read(&c, 1);
    if (n.is_error() || n.value() == 0) break;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (auto message = parse_handshake_line(line)) stand_in.port = message->port;
    line.clear();
  }
  return stand_in;
}

// The reports in the queue, by their error code.
std::map<std::string, Json> queued_reports() {
  std::map<std::string, Json> reports;
  for (const auto& file : list_crash_reports(testing::test_data_dir() / kCrashReportsFolder)) {
    Json report = Json::parse(testing::read_text(file))["report"];
    reports[report["error_code"].get<std::string>()] = report;
  }
  return reports;
}

// The keys of an object in their order, each with the type of its value.
std::vector<std::string> shape(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key + ":" + value.type_name());
  return out;
}

TEST(CrashSamplesTest, EachSampleIsAReportOfAKindTheSystemWrites) {
  // The version as start-up stores it for the host's reports.
  const std::string version = build_application_config().value().version.value();
  set_app_version(version);

  StandIn stand_in = start_stand_in();
  ASSERT_NE(stand_in.port, 0) << "no handshake from " << STAND_IN_BACKEND_PATH;
  httplib::Client client("127.0.0.1", stand_in.port);
  client.set_default_headers({{"X-Tavrin-Token", testing::kTestToken}, {"X-Tavrin-Launch-Id", testing::kTestLaunchId}});
  ASSERT_EQ(client.Put("/api/settings", R"({"crash_reporting_enabled": "true"})", "application/json")->status, 200);
  auto answer = client.Get("/api/crash-reports/sample");
  ASSERT_EQ(answer->status, 200);
  const Json samples = Json::parse(answer->body)["samples"];

  // A frontend error, as the frontend posts it and the stand-in queues it.
  const Json posted{{"frames", samples["frontend"]["frames"]}};
  answer = client.Post("/api/crash-reports", posted.dump(), "application/json");
  ASSERT_EQ(answer->status, 200);
  ASSERT_EQ(Json::parse(answer->body)["queued"], true);

  // A panic of the host, through the hook start-up installs.
  webframe::PanicHook original = webframe::take_panic_hook();
  webframe::set_panic_hook([](const webframe::PanicInfo&) {});
  install_crash_panic_hook(write_host_panic_report);
  auto panicking = webframe::Thread::spawn({}, [] { webframe::panic("sample test"); });
  ASSERT_TRUE(panicking.ok());
  EXPECT_FALSE(panicking.value().join());
  webframe::set_panic_hook(std::move(original));

  // The stand-in itself ending unasked (as a backend that stops by itself:
  // an exit code, no signal), seen by the host's exit watch.
  webframe::testing::FakeApp app(testing::supervised_builder());
  const uint32_t pid = stand_in.child->pid();
  **app.handle().state<SidecarChild>().lock() = BackendProcess::running(std::move(stand_in.child));
  ASSERT_TRUE(spawn_exit_watcher(app.handle(), version, std::chrono::steady_clock::now(), 10ms).ok());
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  ASSERT_TRUE(testing::eventually([&] { return !testing::payloads_of(app, "backend-died").empty(); }));
  kill_backend(app.handle());  // the watcher has ended

  const std::map<std::string, Json> written = queued_reports();
  const std::map<std::string, std::string> kind_of_sample = {
      {"backend", "host_sidecar_died"}, {"host", "host_panic"}, {"frontend", "frontend_error"}};
  ASSERT_EQ(samples.size(), kind_of_sample.size()) << samples.dump(2);
  ASSERT_EQ(written.size(), kind_of_sample.size()) << "one report of each kind the system writes";
  for (const auto& [source, kind] : kind_of_sample) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(samples.contains(source));
    ASSERT_TRUE(written.contains(kind));
    const Json& sample = samples[source];
    const Json& real = written.at(kind);
    EXPECT_EQ(sample["error_code"], kind);
    EXPECT_EQ(shape(sample), shape(real));
    for (const char* key : {"schema", "source", "os", "arch", "app_version"}) EXPECT_EQ(sample[key], real[key]) << key;
    EXPECT_EQ(sample["app_version"], version);
    EXPECT_EQ(shape(sample["context"]), shape(real["context"]));
    EXPECT_EQ(sample["created_at"].get<int64_t>() % 60, 0);
    ASSERT_EQ(sample["frames"].size(), real["frames"].size());
    for (size_t i = 0; i < real["frames"].size(); ++i) EXPECT_EQ(shape(sample["frames"][i]), shape(real["frames"][i]));
  }
  EXPECT_EQ(written.at("frontend_error")["frames"], samples["frontend"]["frames"]);
  // The host sample's panic lies in a source file of the host.
  const std::string panic_file = samples["host"]["frames"][0]["file"];
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(TAVRIN_SOURCE_DIR) / panic_file)) << panic_file;
  EXPECT_NE(testing::read_text(std::filesystem::path(TAVRIN_SOURCE_DIR) / panic_file).find("panic("), std::string::npos);
}

}  // namespace
}  // namespace tavrin
