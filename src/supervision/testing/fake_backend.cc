// A misbehaving stand-in for `tavrin-backend`, for the supervision tests.
//
// It answers the two command lines the host uses and takes its behaviour from
// environment variables (inherited from the test through the host), so one
// binary plays every fault:
//
// packaged-self-check
//   FAKE_BACKEND_CHECK_ANSWER      text written to standard output (default:
//                                  a passing answer in a shuffled order)
//   FAKE_BACKEND_CHECK_EXIT        exit code (default 0)
//   FAKE_BACKEND_CHECK_SLEEP_MS    pause before answering
//   FAKE_BACKEND_CHECK_SLOW_MARKER path: pause only while this file does not
//                                  exist yet (it is created first), so only
//                                  the first run is slow
//   FAKE_BACKEND_CHECK_FLOOD_BYTES blanks written before the answer
//
// serve --host 127.0.0.1 --port 0
//   FAKE_BACKEND_HANDSHAKE         the handshake line, with "{port}" and
//                                  "{launch_id}" replaced; "none": no line
//   FAKE_BACKEND_NOT_READY         readiness answers 503 this many times first
//   FAKE_BACKEND_EXIT_AFTER_MS     exit on its own after this long, with
//   FAKE_BACKEND_EXIT_AFTER_READY  "1": count that time from the first ready
//                                  answer, not from the start
//   FAKE_BACKEND_EXIT_CODE         this code (default 0), or by
//   FAKE_BACKEND_EXIT_SIGNAL       this signal
//   FAKE_BACKEND_ENV_FILE          path: the supervision variables it received
//                                  are written there, one NAME=value a line
//   FAKE_BACKEND_TERM_FILE         path: on SIGTERM, "closed" is written there
//                                  and the backend exits with code 0, as one
//                                  that closes its store does
//   FAKE_BACKEND_LAST_LINES        as it ends (on SIGTERM, then with code 0,
//                                  or after FAKE_BACKEND_EXIT_AFTER_MS), this
//                                  many lines "last line N" go to standard
//                                  error in one write, N counting from 1
//   FAKE_BACKEND_LEFTOVER_PID      path: start a child that leaves the
//                                  process group, keeps both output streams
//                                  open and writes "leftover" to standard
//                                  error every 10 ms until a write fails; its
//                                  id is written there
//
// Both modes:
//   FAKE_BACKEND_CHILDREN          start this many children that sleep forever
//   FAKE_BACKEND_CHILD_PIDS        path: their process ids, one a line
//
// The server logs each request to standard error as "GET /path STATUS".
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : fallback;
}

long env_number(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value ? std::strtol(value, nullptr, 10) : fallback;
}

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// FAKE_BACKEND_TERM_FILE and the text of FAKE_BACKEND_LAST_LINES, kept where
// the signal handler can reach them.
char term_file[4096];
std::string last_lines;

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void write_last_lines() { write_all(STDERR_FILENO, last_lines.data(), last_lines.size()); }

void close_up_on_term(int) {
  write_last_lines();
  if (term_file[0] != '\0') {
    const int fd = ::open(term_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      (void)!::write(fd, "closed", 6);
      ::close(fd);
    }
  }
  ::_exit(0);
}

// A process of the backend's that escaped its process group: stopping the
// group does not reach it, and it holds the backend's output open.
void start_leftover() {
  std::string pid_file = env_or("FAKE_BACKEND_LEFTOVER_PID", "");
  if (pid_file.empty()) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    while (::write(STDERR_FILENO, "leftover\n", 9) == 9) sleep_ms(10);
    ::_exit(0);
  }
  std::ofstream(pid_file) << pid << "\n";
}

// Children in the same process group that outlive nothing on their own.
void start_children() {
  long count = env_number("FAKE_BACKEND_CHILDREN", 0);
  std::string pid_file = env_or("FAKE_BACKEND_CHILD_PIDS", "");
  std::ofstream pids;
  if (!pid_file.empty()) pids.open(pid_file, std::ios::app);
  for (long i = 0; i < count; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGTERM, SIG_DFL);
      for (;;) ::pause();
    }
    if (pids) pids << pid << "\n" << std::flush;
  }
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

int self_check() {
  start_children();
  std::string marker = env_or("FAKE_BACKEND_CHECK_SLOW_MARKER", "");
  long pause = env_number("FAKE_BACKEND_CHECK_SLEEP_MS", 0);
  if (!marker.empty()) {
    if (::access(marker.c_str(), F_OK) == 0)
      pause = 0;
    else
      std::ofstream(marker) << "slow once";
  }
  if (pause > 0) sleep_ms(pause);
  long flood = env_number("FAKE_BACKEND_CHECK_FLOOD_BYTES", 0);
  std::string blanks(64 * 1024, ' ');
  for (long written = 0; written < flood; written += static_cast<long>(blanks.size()))
    std::fwrite(blanks.data(), 1, std::min<long>(blanks.size(), flood - written), stdout);
  std::string answer = env_or("FAKE_BACKEND_CHECK_ANSWER",
                              "\n  { \"engines\": [ {\"status\": \"ok\", \"engine\": \"ocr\"}, "
                              "{\"engine\": \"ner\", \"status\": \"ok\"}, {\"engine\": \"slm\", \"status\": \"ok\"}, "
                              "{\"engine\": \"ner-r\", \"status\": \"ok\"} ], \"status\": \"ok\" }\n");
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  std::fflush(stdout);
  return static_cast<int>(env_number("FAKE_BACKEND_CHECK_EXIT", 0));
}

void write_env_file() {
  std::string path = env_or("FAKE_BACKEND_ENV_FILE", "");
  if (path.empty()) return;
  std::ofstream out(path);
  for (const char* name : {"HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE", "PYTHONUTF8", "TAVRIN_API_TOKEN",
                           "TAVRIN_NATIVE_LAUNCH_ID", "TAVRIN_INTEGRATION_TOKEN", "HF_HUB_DISABLE_SYMLINKS_WARNING"}) {
    if (const char* value = std::getenv(name)) out << name << "=" << value << "\n";
  }
}

int serve(int argc, char** argv) {
  std::vector<std::string> expected = {"serve", "--host", "127.0.0.1", "--port", "0"};
  if (argc != 6) return 2;
  for (int i = 0; i < 5; ++i)
    if (expected[i] != argv[i + 1]) return 2;
  write_env_file();
  for (long line = 1; line <= env_number("FAKE_BACKEND_LAST_LINES", 0); ++line)
    last_lines += "last line " + std::to_string(line) + "\n";
  if (const char* path = std::getenv("FAKE_BACKEND_TERM_FILE"))
    std::snprintf(term_file, sizeof term_file, "%s", path);
  if (term_file[0] != '\0' || !last_lines.empty()) ::signal(SIGTERM, close_up_on_term);
  start_children();
  start_leftover();

  const std::string token = env_or("TAVRIN_API_TOKEN", "");
  const std::string launch_id = env_or("TAVRIN_NATIVE_LAUNCH_ID", "");
  long not_ready = env_number("FAKE_BACKEND_NOT_READY", 0);
  std::promise<void> answered_ready;
  std::once_flag first_ready_answer;

  httplib::Server server;
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    std::fprintf(stderr, "%s %s %d\n", request.method.c_str(), request.path.c_str(), response.status);
    std::fflush(stderr);
  });
  server.Get("/api/readiness", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("X-Tavrin-Token") != token ||
        request.get_header_value("X-Tavrin-Launch-Id") != launch_id) {
      response.status = 401;
      return;
    }
    if (not_ready > 0) {
      --not_ready;
      response.status = 503;
      return;
    }
    response.set_content("{\"ready\":true}", "application/json");
    std::call_once(first_ready_answer, [&] { answered_ready.set_value(); });
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<!doctype html><title>fake backend</title>", "text/html");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 3;
  std::thread listener([&] { server.listen_after_bind(); });

  std::string handshake =
      env_or("FAKE_BACKEND_HANDSHAKE", "TAVRIN_SIDECAR_BOUND {\"port\":{port},\"launch_id\":\"{launch_id}\"}");
  if (handshake != "none") {
    replace_all(handshake, "{port}", std::to_string(port));
    replace_all(handshake, "{launch_id}", launch_id);
    std::printf("starting fake backend\n%s\n", handshake.c_str());
    std::fflush(stdout);
  }

  long exit_after = env_number("FAKE_BACKEND_EXIT_AFTER_MS", -1);
  if (exit_after >= 0) {
    if (env_or("FAKE_BACKEND_EXIT_AFTER_READY", "") == "1") answered_ready.get_future().wait();
    sleep_ms(exit_after);
    write_last_lines();
    if (long signal = env_number("FAKE_BACKEND_EXIT_SIGNAL", 0)) ::raise(static_cast<int>(signal));
    std::_Exit(static_cast<int>(env_number("FAKE_BACKEND_EXIT_CODE", 0)));
  }
  listener.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "packaged-self-check") return self_check();
  if (argc >= 2 && std::string(argv[1]) == "serve") return serve(argc, argv);
  std::fprintf(stderr, "usage: tavrin-backend packaged-self-check | serve --host 127.0.0.1 --port 0\n");
  return 2;
}
