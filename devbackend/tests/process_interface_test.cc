// The process interface the host relies on: the self-check, the listener
// handshake, the identity headers, the readiness route, the integration
// token and the log lines; and the frontend files served at /.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/backend_process.h"

namespace devbackend::testing {
namespace {

// Reads the whole file as text. The log test calls it only after the backend has stopped.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the binary's self-check through a pipe and compares its output byte for byte. The order of
// the keys, the order of the engines and the final newline all count.
TEST(ProcessInterfaceTest, SelfCheckPrintsTheCanonicalAnswer) {
  FILE* p = popen(TAVRIN_BACKEND_BINARY " packaged-self-check", "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose answers a wait status, so the exit code is read through WIFEXITED and WEXITSTATUS.
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(out,
            R"({"engines":[{"engine":"ner","status":"ok"},{"engine":"ner-r","status":"ok"},)"
            R"({"engine":"slm","status":"ok"},{"engine":"ocr","status":"ok"}],"status":"ok"})"
            "\n");
}

// The handshake line must match exactly. The port it reports is the one the test's client connects
// to.
TEST(ProcessInterfaceTest, HandshakeReportsTheLaunchIdAndTheBoundPort) {
  BackendProcess backend;
  EXPECT_EQ(backend.handshake(), std::string("TAVRIN_SIDECAR_BOUND {\"launch_id\":\"") +
                                     kTestLaunchId + "\",\"port\":" +
                                     std::to_string(backend.port()) + "}");
  EXPECT_GT(backend.port(), 0);
  // Passing false sends no identity headers, and health still answers.
  EXPECT_EQ(backend.Get("/api/health", false).status, 200);
}

TEST(ProcessInterfaceTest, EveryApiRouteButHealthNeedsBothIdentityHeaders) {
  BackendProcess backend;
  auto cli = backend.Client();
  struct Case {
    std::string path;
    httplib::Headers headers;
    int status;
  };
  // Each header alone fails, and so does a wrong value in either one. An unknown route without
  // headers answers 401 rather than 404, so the identity check runs before routing.
  const std::vector<Case> cases = {
      {"/api/health", {}, 200},
      {"/api/readiness", {}, 401},
      {"/api/readiness", {{"X-Tavrin-Token", kTestToken}}, 401},
      {"/api/readiness", {{"X-Tavrin-Launch-Id", kTestLaunchId}}, 401},
      {"/api/readiness", {{"X-Tavrin-Token", "wrong"}, {"X-Tavrin-Launch-Id", kTestLaunchId}}, 401},
      {"/api/readiness", {{"X-Tavrin-Token", kTestToken}, {"X-Tavrin-Launch-Id", "other"}}, 401},
      {"/api/readiness", backend.AuthHeaders(), 200},
      {"/api/projects", {}, 401},
      {"/api/projects", backend.AuthHeaders(), 200},
      {"/api/no-such-route", {}, 401},
  };
  for (const Case& c : cases) {
    auto res = cli->Get(c.path.c_str(), c.headers);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path << " with " << c.headers.size() << " headers";
    // Each 401 carries a JSON error. Parsing without exceptions turns a body that is not JSON into
    // a failed check instead of a throw.
    if (c.status == 401) {
      const Json body = Json::parse(res->body, nullptr, false);
      EXPECT_EQ(body["error_code"], "UNAUTHORIZED");
      EXPECT_TRUE(body["detail"].is_string());
    }
  }
}

// With --dev-no-auth the other routes need no headers, but readiness still answers 401 until both
// headers are sent.
TEST(ProcessInterfaceTest, DevNoAuthOpensTheApiButNotTheReadinessProbe) {
  BackendProcess backend(LaunchOptions().Args({"--dev-no-auth"}));
  EXPECT_EQ(backend.Get("/api/projects", false).status, 200);
  EXPECT_EQ(backend.Get("/api/readiness", false).status, 401);
  EXPECT_EQ(backend.Get("/api/readiness").status, 200);
}

// Both the configured token and the one sent are empty, and the request is still refused, so an
// empty token never matches.
TEST(ProcessInterfaceTest, AnEmptyTokenAdmitsNobody) {
  BackendProcess backend(LaunchOptions().Env("TAVRIN_API_TOKEN", ""));
  auto res = backend.Client()->Get("/api/readiness", {{"X-Tavrin-Token", ""},
                                                      {"X-Tavrin-Launch-Id", kTestLaunchId}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
}

// With the identity headers, unknown routes answer 404 with a JSON error code for both GET and
// POST. The body is printed when the check fails.
TEST(ProcessInterfaceTest, UnknownRoutesAnswer404WithAJsonBody) {
  BackendProcess backend;
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/no-such-route"},
           {"POST", "/api/no-such-route"}}) {
    const Reply r = method == "GET" ? backend.Get(path) : backend.PostEmpty(path);
    EXPECT_EQ(r.status, 404) << method << " " << path;
    EXPECT_EQ(r.json()["error_code"], "NOT_FOUND") << method << " " << path << ": " << r.body;
  }
}

// --test-routes enables /__test/state, which reports the token only as present or as a hash. A
// string replaces it, null clears it, and a number is refused with 422.
TEST(ProcessInterfaceTest, IntegrationTokenIsTakenFromTheEnvironmentAndTheRoute) {
  BackendProcess backend(
      LaunchOptions().Args({"--test-routes"}).Env("TAVRIN_INTEGRATION_TOKEN", "start-token"));
  EXPECT_EQ(backend.Get("/__test/state").json()["integration_token_present"], true);

  EXPECT_EQ(backend.Send("POST", "/api/integration/token", Json{{"token", "new-token"}}).status, 200);
  // SHA-256 of "new-token".
  EXPECT_EQ(backend.Get("/__test/state").json()["integration_token_sha256"],
            "348e9df2a42bd6e3c6356ca9c95c5f1fe9a6b3e5cd25f4ae58df0f09049c3209");

  EXPECT_EQ(backend.Send("POST", "/api/integration/token", Json{{"token", nullptr}}).status, 200);
  EXPECT_EQ(backend.Get("/__test/state").json()["integration_token_present"], false);

  EXPECT_EQ(backend.Send("POST", "/api/integration/token", Json{{"token", 5}}).status, 422);
  // Without the identity headers the route answers 401.
  EXPECT_EQ(backend.Send("POST", "/api/integration/token", Json{{"token", "x"}}, false).status, 401);
}

// Without --test-routes, test routes answer 404 even when the identity headers are sent.
TEST(ProcessInterfaceTest, TestRoutesExistOnlyWhenAsked) {
  BackendProcess backend;
  EXPECT_EQ(backend.Get("/__test/switches").status, 404);
}

// Each request is logged as its method, path and status, and neither header value may appear
// anywhere in the log.
TEST(ProcessInterfaceTest, LogsRequestLinesWithoutHeaderValues) {
  BackendProcess backend;
  backend.Get("/api/projects");
  backend.Get("/api/readiness", false);
  const std::filesystem::path log = backend.data_dir() / "backend-stderr.log";
  // The backend is stopped before the log is read, so the file holds every line the process wrote.
  EXPECT_EQ(backend.Stop(), 0) << "SIGTERM ends the server cleanly";
  const std::string text = ReadFile(log);
  EXPECT_NE(text.find("GET /api/projects 200\n"), std::string::npos) << text;
  EXPECT_NE(text.find("GET /api/readiness 401\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(kTestToken), std::string::npos);
  EXPECT_EQ(text.find(kTestLaunchId), std::string::npos);
}

// The dist folder is named after the process id, so test processes running at once do not share
// it.
TEST(ProcessInterfaceTest, ServesTheFrontendWithIndexFallbackForClientRoutes) {
  const std::filesystem::path dist =
      std::filesystem::temp_directory_path() / ("devbackend-dist-" + std::to_string(getpid()));
  std::filesystem::create_directories(dist / "assets");
  std::ofstream(dist / "index.html") << "<!doctype html><title>Tavrin</title>";
  std::ofstream(dist / "assets" / "app.js") << "console.log(1)";
  {
    BackendProcess backend(LaunchOptions().Args({"--frontend-dist", dist.string()}));
    const Reply index = backend.Get("/", false);
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.body, "<!doctype html><title>Tavrin</title>");
    const Reply js = backend.Get("/assets/app.js", false);
    EXPECT_EQ(js.status, 200);
    EXPECT_EQ(js.body, "console.log(1)");
    EXPECT_EQ(js.header("Content-Type"), "text/javascript");
    // A path that matches no file gets index.html, so client-side routes load the frontend.
    const Reply route = backend.Get("/settings/privacy", false);
    EXPECT_EQ(route.status, 200);
    EXPECT_EQ(route.body, index.body);
    // Paths under /api never fall back to index.html; they keep the JSON 404.
    EXPECT_EQ(backend.Get("/api/nothing-here").json()["error_code"], "NOT_FOUND");
  }
  std::filesystem::remove_all(dist);
}

}  // namespace
}  // namespace devbackend::testing
