#include "app/crash_reports.h"

#include "core/text.h"
#include "crash/crash_report.h"

namespace devbackend {
namespace {

// The application's version, as the host's configuration holds it (both
// come from the project's version at build time).
constexpr std::string_view kAppVersion = TAVRIN_APP_VERSION;
constexpr size_t kVersionChars = 32;

constexpr size_t kMaxFrames = 40;
constexpr size_t kMaxFile = 256;
constexpr size_t kMaxFunction = 128;

bool TextWithin(const Json& v, size_t limit) {
  return v.is_string() && IsValidUtf8(v.get_ref<const std::string&>()) &&
         Utf16Length(v.get_ref<const std::string&>()) <= limit;
}

// What the frontend's crash capture posts for an error thrown while a
// document is drawn: a frame in the application's bundle and one outside it.
const Json& SampleFrontendBody() {
  static const Json body{
      {"frames",
       {{{"file", "assets/index.js"}, {"line", 1}, {"function", "renderDocument"}},
        {{"file", "<external>"}, {"line", 0}, {"function", "<anonymous>"}}}}};
  return body;
}

}  // namespace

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
    frames.push_back(Json{{"file", f["file"]}, {"function", f["function"]}, {"line", f["line"]}});
  }
  return frames;
}

Json FrontendCrashReport(Json frames, int64_t now_secs) {
  return Json{{"app_version", tavrin::truncate_chars(kAppVersion, kVersionChars)},
              {"arch", tavrin::kCrashArch},
              {"context", Json::object()},
              {"created_at", now_secs - now_secs % 60},
              {"error_code", "frontend_error"},
              {"frames", std::move(frames)},
              {"os", tavrin::kCrashOs},
              {"schema", tavrin::kCrashReportSchema},
              {"source", "frontend"}};
}

Json SampleCrashReports(int64_t now_secs) {
  const uint64_t now = static_cast<uint64_t>(now_secs);
  return Json{
      // A backend that ended with exit code 1 after about twenty minutes.
      {"backend", tavrin::backend_exit_report(kAppVersion, 1, std::nullopt, 1234, now)},
      // A host panic at start-up, on the main thread: no thread could be
      // made for the application context.
      {"host", tavrin::host_panic_report(kAppVersion, "src/startup/startup.cc", 33, "main", now)},
      {"frontend", FrontendCrashReport(FrontendCrashFrames(SampleFrontendBody()).value(), now_secs)}};
}

}  // namespace devbackend
