/*
 * Serves model status and a simulated download streamed as server-sent events. The stream reads
 * the model list and download flags from s.models, marks each model downloaded after its last
 * event, and calls the switches' pause hook before every event.
 */
#include "http/sse_writer.h"
#include "routes/routes.h"

namespace devbackend {

void RegisterModelRoutes(Router& r, Services& s) {
  r.Raw("GET", "/api/models/status", [&s](const ApiRequest&, httplib::Response& res) {
    res.set_content(s.models.StatusJson().dump(), "application/json");
  });

  // Plays a download of the missing models: progress per model in quarters,
  // then `complete`. Nothing is fetched; the models then read as present.
  r.Raw("POST", "/api/models/download", [&s](const ApiRequest&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream", [&s](size_t, httplib::DataSink& sink) {
          SseWriter writer([&sink](std::string_view frame) {
            return sink.write(frame.data(), frame.size());
          });
          const auto pause = [&s] { s.switches.PauseBeforeEvent(); };
          for (const ModelInfo& m : s.models.models()) {
            // Models already downloaded send no events, so a second run streams only complete.
            if (s.models.IsDownloaded(m.name)) continue;
            // With size_mb 200, total is 2e8, and the five events report 0, 5e7, 1e8, 1.5e8 and
            // 2e8 bytes at 0, 25, 50, 75 and 100 percent.
            const double total = m.size_mb * 1e6;
            for (int quarter = 0; quarter <= 4; ++quarter) {
              pause();
              const bool done = quarter == 4;
              if (!writer.Send("model_progress",
                               Json{{"model_name", m.name},
                                    {"downloaded_bytes", total * quarter / 4},
                                    {"total_bytes", total},
                                    {"status", done ? "complete" : "downloading"},
                                    {"percentage", quarter * 25},
                                    {"message", ""}})) {
                // A failed write ends the stream early; models already finished stay marked, and
                // the current one does not.
                return false;
              }
            }
            s.models.MarkDownloaded(m.name);
          }
          pause();
          writer.Send("complete", Json{{"failed", 0}});
          sink.done();
          return true;
        });
  });
}

}  // namespace devbackend
