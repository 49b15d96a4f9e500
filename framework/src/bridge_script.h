// The page side of the command bridge, injected at document start into the
// top frame of every page (never into iframes, so they never learn the key).
//
// Wire form, page to host:
//   primary: fetch POST "ipc://localhost/<percent-encoded command>" with the
//     header kKeyHeader, a JSON body (Content-Type application/json) or a raw
//     body (application/octet-stream). The answer is 200 with kStatusHeader
//     "ok" (JSON body, or raw bytes as application/octet-stream) or "error"
//     (the error text as text/plain).
//   fallback, when the page's content-security policy blocks the scheme: the
//     script message handler kMessageHandler with reply, posting
//     {cmd, key, args} or {cmd, key, base64} (raw body); the reply is
//     {status: "ok", value} | {status: "bytes", base64} | {status: "error", message}.
// Host to page: `window[<global>].__emit(event, payload)` for each event the
// page listens to.
#pragma once

#include <string>
#include <string_view>

namespace webframe::detail {

inline constexpr const char* kKeyHeader = "X-Ipc-Key";
inline constexpr const char* kStatusHeader = "X-Ipc-Status";
inline constexpr const char* kMessageHandler = "webframeIpc";

// The script for a page, for the global `global_name` and the run's `key`.
std::string bridge_script(std::string_view global_name, std::string_view key);

// The script that hands `payload_json` as `event` to the page's listeners.
std::string emit_script(std::string_view global_name, std::string_view event, std::string_view payload_json);

}  // namespace webframe::detail
