// Crash reports as the queue keeps them, schema "tavrin-crash-report/2": the
// keys app_version, arch, context, created_at (Unix seconds, rounded down to
// the minute), error_code, frames, os, schema and source, in this order. A
// report holds code locations only: no message, no path outside the
// application, no document content, no device or user id.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error_or.h"
#include "core/json.h"

namespace devbackend {

// A report of `source` ("backend", "host" or "frontend").
Json CrashReport(std::string_view source, std::string_view error_code, Json frames, Json context,
                 int64_t now_secs);

// The frames of the frontend's report body {frames: [{file, line, function}]}:
// at most 40, a file of at most 256 and a function of at most 128 UTF-16
// code units, a line that is a whole number of at least 0; 422 otherwise.
ErrorOr<Json> FrontendCrashFrames(const Json& body);

// A complete example report of each source, built as real ones are:
// {backend, host, frontend}.
Json SampleCrashReports(int64_t now_secs);

}  // namespace devbackend
