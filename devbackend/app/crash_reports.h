// Crash reports as the queue keeps them, schema "tavrin-crash-report/2": the
// keys app_version, arch, context, created_at (Unix seconds, rounded down to
// the minute), error_code, frames, os, schema and source, in this order. A
// report holds code locations only: no message, no path outside the
// application, no document content, no device or user id.
//
// The host writes its own reports (its panics, and a backend that ended
// unasked); this backend queues the frontend's. Both are built by the host's
// record builders (crash/crash_report.h) with the application's version, so
// the samples shown to the user are what the system really writes.
#pragma once

#include <cstdint>

#include "core/error_or.h"
#include "core/json.h"

namespace devbackend {

// The frames of the frontend's report body {frames: [{file, line, function}]}:
// at most 40, a file of at most 256 and a function of at most 128 UTF-16
// code units, a line that is a whole number of at least 0; 422 otherwise.
ErrorOr<Json> FrontendCrashFrames(const Json& body);

// The report of a frontend error at `frames` (as FrontendCrashFrames gives
// them).
Json FrontendCrashReport(Json frames, int64_t now_secs);

// A complete example of each kind of report the system writes, built by the
// code that writes it: {backend: the host's report of a backend that ended
// unasked, host: the host's report of its own panic, frontend: a frontend
// error as `POST /api/crash-reports` queues it}.
Json SampleCrashReports(int64_t now_secs);

}  // namespace devbackend
