// The page side of the command bridge, injected at document start into the
// top frame of every page (never into iframes, so they never learn the key).
//
// Wire form, page to host:
//   JSON arguments: the script message handler kMessageHandler with reply,
//     posting the JSON text {cmd, key, args, scheme}. The reply is JSON only:
//     {value} for a JSON answer; for a byte answer {ticket} when `scheme` is
//     true, else {base64}; an error rejects with the host's text. The page
//     fetches a ticket's bytes with a scheme call that carries kAnswerHeader
//     (or, should the scheme turn out blocked, posts {key, answer: ticket}).
//   raw bytes, and arguments with a text of kLargeTextFrom characters or more
//     (see text_argument_body.h): fetch POST
//     "ipc://localhost/<percent-encoded command>" with the header kKeyHeader
//     and the body as application/octet-stream or kTextArgumentType, which
//     WebKit streams where a message would be copied whole.
//   A scheme call is answered 200 with kStatusHeader "ok" (JSON body, or raw
//     bytes as application/octet-stream) or "error" (the error text as
//     text/plain). When the page's content-security policy blocks the
//     scheme, every call goes through the handler, raw bytes as
//     {cmd, key, base64, scheme: false}.
// Host to page: `window[<global>].__emit(event, payload)` for each event the
// page listens to.
#pragma once

#include <string>
#include <string_view>

namespace webframe::detail {

inline constexpr const char* kKeyHeader = "X-Ipc-Key";
inline constexpr const char* kStatusHeader = "X-Ipc-Status";
inline constexpr const char* kAnswerHeader = "X-Ipc-Answer";
inline constexpr const char* kMessageHandler = "webframeIpc";

// The script for a page, for the global `global_name` and the run's `key`.
std::string bridge_script(std::string_view global_name, std::string_view key);

// The script that hands `payload_json` as `event` to the page's listeners.
std::string emit_script(std::string_view global_name, std::string_view event, std::string_view payload_json);

}  // namespace webframe::detail
