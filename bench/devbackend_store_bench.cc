// Benchmark of the stand-in's store. First what one small write costs: 200
// settings changes and 50 pasted letters, one request after the other, each
// one committed transaction. Then storing a large document's findings while
// other requests come in: a text of about 10 MB with about 90,000 findings a
// MB is pasted and detected, and meanwhile another client reads the
// settings (which needs the database) every 20 ms. Prints the small writes'
// times, how long the findings took to store (from the last stage's end to
// `complete`) and the longest any of those reads waited meanwhile. Run by
// hand:
//   build/bench/devbackend_store_bench [megabytes]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/backend_process.h"

using devbackend::Json;
using devbackend::testing::BackendProcess;
using Clock = std::chrono::steady_clock;

namespace {

// One e-mail address every 11 bytes.
std::string MakeText(size_t bytes) {
  std::string text;
  text.reserve(bytes + 16);
  while (text.size() < bytes) text += "ab@cd.eu, o";
  return text;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The time of the entry at `share` (0 to 1) of the sorted `times`.
double At(std::vector<Clock::duration> times, double share) {
  if (times.empty()) return 0.0;
  std::sort(times.begin(), times.end());
  return Ms(times[std::min(times.size() - 1, static_cast<size_t>(share * times.size()))]);
}

// Sends `count` requests one after the other and prints their times.
template <typename Send>
void TimeWrites(const char* what, int count, Send send) {
  std::vector<Clock::duration> times;
  for (int i = 0; i < count; ++i) {
    const auto sent = Clock::now();
    if (send(i) != 200) {
      std::fprintf(stderr, "%s: request %d failed\n", what, i);
      std::exit(1);
    }
    times.push_back(Clock::now() - sent);
  }
  std::printf("%s: %d writes, median %.2f ms, 90%% %.2f ms, longest %.2f ms\n", what, count,
              At(times, 0.5), At(times, 0.9), At(times, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 10.0;
  BackendProcess backend;

  TimeWrites("settings changes", 200, [&](int i) {
    return backend.Send("PUT", "/api/settings", Json{{"ui_language", i % 2 ? "de" : "en"}}).status;
  });
  const std::string letter = "Sehr geehrter Paul Weber, schreiben Sie an paul.weber@example.com. " +
                             std::string(2000, 'x');
  TimeWrites("pasted letters", 50, [&](int) {
    return backend.Send("POST", "/api/documents/paste", Json{{"text", letter}}).status;
  });

  const std::string text = MakeText(static_cast<size_t>(megabytes * 1000 * 1000));
  const std::string id = backend.PasteDocument(text);

  // Each read: when it was sent and how long its answer took.
  struct Read {
    Clock::time_point sent;
    Clock::duration took;
  };
  std::mutex mu;
  std::vector<Read> reads;
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    while (reading) {
      const auto sent = Clock::now();
      const int status = backend.Get("/api/settings").status;
      const auto took = Clock::now() - sent;
      if (status == 200) {
        std::lock_guard<std::mutex> lock(mu);
        reads.push_back({sent, took});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  Clock::time_point stages_done{}, complete{};
  size_t findings = 0;
  std::string pending;
  // Storing sends no events, and on a busy machine it can outlast the test
  // client's usual read limit.
  auto client = backend.Client();
  client->set_read_timeout(600, 0);
  httplib::Request request;
  request.method = "POST";
  request.path = "/api/documents/" + id + "/detect";
  request.headers = backend.AuthHeaders();
  request.headers.emplace("Content-Length", "0");
  request.content_receiver = [&](const char* bytes, size_t size, uint64_t, uint64_t) {
    pending.append(bytes, size);
    size_t pos;
    while ((pos = pending.find("\n\n")) != std::string::npos) {
      const std::string frame = pending.substr(0, pos);
      if (frame.rfind("event: stage_complete", 0) == 0 && frame.find(R"("stage":"ner")") != std::string::npos)
        stages_done = Clock::now();
      if (frame.rfind("event: complete", 0) == 0) {
        complete = Clock::now();
        findings = Json::parse(frame.substr(frame.find("data: ") + 6))["total_detections"];
      }
      pending.erase(0, pos + 2);
    }
    return true;
  };
  const auto answer = client->send(request);
  const int status = answer ? answer->status : 0;
  reading = false;
  reader.join();
  if (status != 200 || complete == Clock::time_point{} || stages_done == Clock::time_point{}) {
    std::fprintf(stderr, "detection stream failed\n");
    return 1;
  }

  std::vector<Clock::duration> waits;
  for (const Read& r : reads) {
    // A read that overlapped the storing.
    if (r.sent + r.took < stages_done || r.sent > complete) continue;
    waits.push_back(r.took);
  }
  std::printf("text: %.2f MB, findings: %zu\n", text.size() / 1e6, findings);
  std::printf("storing the findings: %.0f ms; reads meanwhile: %zu, waits: median %.1f ms, 90%% %.1f ms, longest %.1f ms\n",
              Ms(complete - stages_done), waits.size(), At(waits, 0.5), At(waits, 0.9), At(waits, 1.0));
  return 0;
}
