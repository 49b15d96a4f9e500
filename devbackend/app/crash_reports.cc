#include "app/crash_reports.h"

#include "core/text.h"

#ifndef TAVRIN_VERSION
#define TAVRIN_VERSION "unknown"
#endif

namespace devbackend {
namespace {

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
#error "unknown architecture: name it for crash reports"
#endif

constexpr size_t kMaxFrames = 40;
constexpr size_t kMaxFile = 256;
constexpr size_t kMaxFunction = 128;

Json Frame(std::string_view file, int64_t line, std::string_view function) {
  return Json{{"file", file}, {"function", function}, {"line", line}};
}

bool TextWithin(const Json& v, size_t limit) {
  return v.is_string() && IsValidUtf8(v.get_ref<const std::string&>()) &&
         Utf16Length(v.get_ref<const std::string&>()) <= limit;
}

}  // namespace

Json CrashReport(std::string_view source, std::string_view error_code, Json frames, Json context,
                 int64_t now_secs) {
  return Json{{"app_version", TAVRIN_VERSION},
              {"arch", kArch},
              {"context", std::move(context)},
              {"created_at", now_secs - now_secs % 60},
              {"error_code", error_code},
              {"frames", std::move(frames)},
              {"os", "linux"},
              {"schema", "tavrin-crash-report/2"},
              {"source", source}};
}

ErrorOr<Json> FrontendCrashFrames(const Json& body) {
  auto it = body.find("frames");
  if (it == body.end() || !it->is_array() || it->size() > kMaxFrames) {
    return Invalid("frames must be a list of at most 40 frames");
  }
  Json frames = Json::array();
  for (const Json& f : *it) {
    if (!f.is_object() || !TextWithin(f.value("file", Json()), kMaxFile) ||
        !TextWithin(f.value("function", Json()), kMaxFunction) || !f.contains("line") ||
        !f["line"].is_number_integer() || f["line"].get<int64_t>() < 0) {
      return Invalid("every frame needs file (256), function (128) and a line of at least 0");
    }
    frames.push_back(Frame(f["file"].get<std::string>(), f["line"].get<int64_t>(),
                           f["function"].get<std::string>()));
  }
  return frames;
}

Json SampleCrashReports(int64_t now_secs) {
  return Json{
      {"backend",
       CrashReport("backend", "backend_exception",
                   Json::array({Frame("devbackend/routes/detection_routes.cc", 214, "StreamRun")}),
                   Json{{"thread", "worker"}}, now_secs)},
      {"host", CrashReport("host", "host_panic",
                           Json::array({Frame("src/lib/backend_launcher.cc", 87, "panic")}),
                           Json{{"thread", "main"}}, now_secs)},
      {"frontend", CrashReport("frontend", "frontend_error",
                               Json::array({Frame("/assets/index.js", 1, "renderDocument"),
                                            Frame("<external>", 0, "<anonymous>")}),
                               Json::object(), now_secs)}};
}

}  // namespace devbackend
