/*
 * Starts the backend binary as a child process on a loopback port the system picks, with a data
 * directory, identity values and a chosen credential-store bus in its environment, then reads the
 * port from the first line the child writes to stdout. The constructor blocks until that line
 * arrives or ten seconds pass. Request helpers then open a fresh client per call to that port.
 * Stop and the destructor signal the child, reap it, close the pipe and remove any data directory
 * created here.
 */
#include "tests/backend_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/private_keyring.h"

extern char** environ;

namespace devbackend::testing {
namespace {

std::filesystem::path MakeTempDir(const std::filesystem::path& parent) {
  // mkdtemp fills the six X characters in place and creates the directory, so the pattern string
  // itself becomes the returned path.
  std::string pattern = (parent / "devbackend-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

Reply ToReply(const httplib::Result& r) {
  Reply out;
  // A failed request (no connection, timeout) yields status 0 and an empty body and headers.
  if (!r) return out;
  out.status = r->status;
  out.body = r->body;
  out.headers = r->headers;
  return out;
}

}  // namespace

TempDataDir::TempDataDir(const std::filesystem::path& parent) : path_(MakeTempDir(parent)) {}

TempDataDir::~TempDataDir() {
  std::error_code ec;
  // Errors are swallowed so a destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

std::string Reply::header(const std::string& name) const {
  auto it = headers.find(name);
  // A missing header answers an empty string, which cannot be told apart from a header sent empty.
  return it == headers.end() ? std::string() : it->second;
}

std::vector<SseEvent> ParseSse(const std::string& body) {
  std::vector<SseEvent> out;
  size_t pos = 0;
  while (true) {
    // Frames end at a blank line; a tail with no "\n\n" after it is never parsed.
    const size_t end = body.find("\n\n", pos);
    if (end == std::string::npos) break;
    const std::string frame = body.substr(pos, end - pos);
    pos = end + 2;
    // A frame without an event line keeps the default name "message".
    SseEvent e{"message", nullptr};
    std::string data;
    size_t line_start = 0;
    // Using <= lets the last line, which has no newline after it, be visited; an empty frame is
    // visited as one empty line.
    while (line_start <= frame.size()) {
      size_t line_end = frame.find('\n', line_start);
      if (line_end == std::string::npos) line_end = frame.size();
      const std::string line = frame.substr(line_start, line_end - line_start);
      if (line.rfind("event:", 0) == 0) e.event = line.substr(line.find_first_not_of(' ', 6));
      // Several data lines are joined with no separator, so "data: {\"a\":" then "data: 1}" parse
      // as {"a":1}.
      if (line.rfind("data:", 0) == 0) data += line.substr(line.find_first_not_of(' ', 5));
      line_start = line_end + 1;
    }
    // Parsing with exceptions off leaves a discarded value for data that is not JSON, including a
    // frame with no data line.
    e.data = Json::parse(data, nullptr, false);
    out.push_back(std::move(e));
  }
  return out;
}

BackendProcess::BackendProcess(LaunchOptions options) {
  if (options.data_dir) {
    data_dir_ = *options.data_dir;
  } else {
    data_dir_ = MakeTempDir(std::filesystem::temp_directory_path());
    owns_data_dir_ = true;
  }
  std::map<std::string, std::string> env;
  // The inherited environment is copied into a map so the defaults below replace any inherited
  // value of the same name.
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    const size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["TAVRIN_DATA_DIR"] = data_dir_.string();
  env["TAVRIN_API_TOKEN"] = kTestToken;
  env["TAVRIN_NATIVE_LAUNCH_ID"] = kTestLaunchId;
  // Dropped so an inherited value cannot reach the backend; options.env, applied after, can still
  // set it.
  env.erase("TAVRIN_INTEGRATION_TOKEN");
  // Never the session's own bus: a keyring it starts on demand would wait
  // on a password prompt that nobody answers.
  env["DBUS_SESSION_BUS_ADDRESS"] =
      options.credential_store ? PrivateKeyringBus() : kNoSecretServiceBus;
  // Caller values are applied last and override every default above.
  for (const auto& [k, v] : options.env) env[k] = v;

  std::vector<std::string> args = {TAVRIN_BACKEND_BINARY, "serve", "--host", "127.0.0.1",
                                   "--port", "0"};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  // argv and envp point into args and env_strings, which must stay alive and unchanged until
  // execve.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2];
  // O_CLOEXEC keeps both pipe ends out of the exec'd program; dup2 clears the flag on the new
  // stdout, so only that copy survives.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string log_path = (data_dir_ / "backend-stderr.log").string();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // If the log cannot be opened, stderr stays the one inherited from the test.
    if (log >= 0) dup2(log, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    // A failed execve exits at once; the parent then reads end-of-file and reports no handshake.
    _exit(127);
  }
  // The parent must drop its write end, or read would never see end-of-file when the child exits.
  close(out_pipe[1]);
  stdout_fd_ = out_pipe[0];
  if (pid_ < 0) throw std::runtime_error("fork failed");

  // Read the handshake line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd pfd{stdout_fd_, POLLIN, 0};
    // The remaining time is recomputed each pass, so partial reads cannot stretch the total wait
    // past ten seconds.
    if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
      Stop();
      throw std::runtime_error("no handshake from tavrin-backend");
    }
    char buf[256];
    const ssize_t n = read(stdout_fd_, buf, sizeof buf);
    if (n <= 0) {
      Stop();
      throw std::runtime_error("tavrin-backend ended before its handshake");
    }
    line.append(buf, static_cast<size_t>(n));
  }
  // Only the first line is kept; bytes read past its newline are discarded.
  handshake_ = line.substr(0, line.find('\n'));
  const std::string prefix = "TAVRIN_SIDECAR_BOUND ";
  if (handshake_.rfind(prefix, 0) != 0) throw std::runtime_error("bad handshake: " + handshake_);
  const Json j = Json::parse(handshake_.substr(prefix.size()), nullptr, false);
  if (!j.is_object() || !j.contains("port")) throw std::runtime_error("bad handshake: " + handshake_);
  // For example "TAVRIN_SIDECAR_BOUND {\"port\":40123}" sets port_ to 40123.
  port_ = j["port"].get<int>();
}

BackendProcess::~BackendProcess() {
  Stop();
  if (owns_data_dir_) {
    std::error_code ec;
    // A directory passed in through the options is left in place for the caller.
    std::filesystem::remove_all(data_dir_, ec);
  }
}

int BackendProcess::Stop(int signal) {
  // -1 is returned when there is no child left to reap, which makes repeated calls harmless.
  int status = -1;
  if (pid_ > 0) {
    kill(pid_, signal);
    // The status is the raw waitpid value, to be read with WIFEXITED, WTERMSIG and similar macros.
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
  return status;
}

httplib::Headers BackendProcess::AuthHeaders() const {
  return {{"X-Tavrin-Token", kTestToken}, {"X-Tavrin-Launch-Id", kTestLaunchId}};
}

std::unique_ptr<httplib::Client> BackendProcess::Client() const {
  auto cli = std::make_unique<httplib::Client>("127.0.0.1", port_);
  cli->set_read_timeout(60, 0);
  // Each helper builds a new client, so no connection is reused between requests.
  cli->set_keep_alive(false);
  return cli;
}

Reply BackendProcess::Get(const std::string& path, bool auth) const {
  return ToReply(Client()->Get(path.c_str(), auth ? AuthHeaders() : httplib::Headers{}));
}

Reply BackendProcess::Delete(const std::string& path) const {
  return ToReply(Client()->Delete(path.c_str(), AuthHeaders()));
}

Reply BackendProcess::Send(const std::string& method, const std::string& path, const Json& body,
                           bool auth) const {
  auto cli = Client();
  const httplib::Headers headers = auth ? AuthHeaders() : httplib::Headers{};
  const std::string text = body.dump();
  if (method == "POST") return ToReply(cli->Post(path.c_str(), headers, text, "application/json"));
  if (method == "PUT") return ToReply(cli->Put(path.c_str(), headers, text, "application/json"));
  if (method == "PATCH") return ToReply(cli->Patch(path.c_str(), headers, text, "application/json"));
  // Only these three methods carry a JSON body; GET and DELETE have their own helpers.
  throw std::invalid_argument("unsupported method " + method);
}

Reply BackendProcess::PostEmpty(const std::string& path, const httplib::Headers& extra) const {
  httplib::Headers headers = AuthHeaders();
  // Headers is a multimap, so an extra header with an identity name is added beside the default
  // rather than replacing it.
  headers.insert(extra.begin(), extra.end());
  return ToReply(Client()->Post(path.c_str(), headers, std::string(), "application/json"));
}

std::string BackendProcess::PasteDocument(const std::string& text) const {
  const Reply doc = Send("POST", "/api/documents/paste", Json{{"text", text}});
  if (doc.status != 200) {
    throw std::runtime_error("paste failed: " + std::to_string(doc.status) + " " + doc.body);
  }
  // The Json value at "id" is converted to the returned string.
  return doc.json()["id"];
}

Reply BackendProcess::Upload(const std::string& path,
                             const httplib::MultipartFormDataItems& items) const {
  return ToReply(Client()->Post(path.c_str(), AuthHeaders(), items));
}

}  // namespace devbackend::testing

namespace devbackend::testing {

int BackendProcess::Stream(const std::string& path,
                           const std::function<bool(std::string_view)>& on_data) const {
  auto cli = Client();
  httplib::Request req;
  req.method = "POST";
  req.path = path;
  req.headers = AuthHeaders();
  // Set explicitly because the request carries no body.
  req.headers.emplace("Content-Length", "0");
  req.headers.emplace("Accept", "text/event-stream");
  req.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
    // on_data is captured by reference; this is sound only because send returns before Stream
    // does.
    return on_data(std::string_view(data, n));
  };
  const auto res = cli->send(req);
  return res ? res->status : 0;
}

}  // namespace devbackend::testing
