// Benchmark of the stand-in backend's detection stream: a text of about
// 1 MB with about 10,000 findings is pasted, then detected; prints the time
// to the `complete` event and the events per second. Run by hand:
//   build/devbackend/devbackend_stream_bench [megabytes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/backend_process.h"

using devbackend::Json;
using devbackend::testing::BackendProcess;

namespace {

// Filler prose with one finding about every 100 bytes.
std::string MakeText(size_t bytes) {
  const char* findings[] = {"anna.schmidt@example.com", "+49 30 1234567", "DE89 3704 0044 0532 0130 00",
                            "14.03.2024", "Paul Weber", "https://example.com/a", "192.168.1.10",
                            "4111 1111 1111 1111"};
  std::string text;
  text.reserve(bytes + 200);
  size_t i = 0;
  while (text.size() < bytes) {
    text += "The parties met again to discuss the open points of the agreement, see ";
    text += findings[i++ % 8];
    text += ".\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
  BackendProcess backend;
  const std::string text = MakeText(static_cast<size_t>(megabytes * 1000 * 1000));
  const std::string id = backend.PasteDocument(text);

  size_t events = 0, bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  double first_ms = -1, complete_ms = -1;
  std::string pending;
  const int status = backend.Stream("/api/documents/" + id + "/detect", [&](std::string_view data) {
    const double now_ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - start).count();
    if (first_ms < 0) first_ms = now_ms;
    bytes += data.size();
    pending.append(data);
    size_t pos;
    while ((pos = pending.find("\n\n")) != std::string::npos) {
      if (pending.compare(0, 15, "event: complete") == 0) complete_ms = now_ms;
      pending.erase(0, pos + 2);
      ++events;
    }
    return true;
  });
  if (status != 200 || complete_ms < 0) {
    std::fprintf(stderr, "detection stream failed\n");
    return 1;
  }
  const size_t findings = backend.Get("/api/documents/" + id + "/detections").json().size();
  std::printf("text: %.2f MB, findings: %zu, events: %zu, stream bytes: %zu\n",
              text.size() / 1e6, findings, events, bytes);
  std::printf("first event after %.1f ms, complete after %.1f ms, %.0f events/s\n", first_ms,
              complete_ms, events / (complete_ms / 1000.0));
  return 0;
}
