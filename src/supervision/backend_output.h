// The readers of the backend's standard output and standard error.
//
// Both drain their pipe for the backend's whole life, echo each line to the
// host's standard error ("[backend] " / "[backend:err] ") and append it to
// `sidecar-stdout.log` / `sidecar-stderr.log` in the logs folder. The
// standard-output reader also spots the listener handshake,
//
//   TAVRIN_SIDECAR_BOUND {"port": 51234, "launch_id": "..."}
//
// and hands the first valid one to the launcher; handshake lines are never
// echoed or logged (they carry the launch identity), only noted as
// "sidecar listener bound".
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "supervision/child_process.h"
#include "supervision/handshake_channel.h"

namespace tavrin {

inline constexpr std::string_view kHandshakePrefix = "TAVRIN_SIDECAR_BOUND ";
inline constexpr std::string_view kSidecarStdoutLog = "sidecar-stdout.log";
inline constexpr std::string_view kSidecarStderrLog = "sidecar-stderr.log";

// The record in JSON `text`: an object holding `port` and `launch_id` (in any
// order; other keys skipped; no key twice) or the array [port, launch_id];
// JSON white space around it and nothing else. The port is an integer from 0
// to 65535.
std::optional<SidecarBoundMessage> parse_sidecar_bound_message(std::string_view text);

// The record of a handshake `line` (without its line end): the prefix at the
// very start, then a valid record. None for every other line.
std::optional<SidecarBoundMessage> parse_handshake_line(std::string_view line);

// Run until their stream ends, each on a thread of its own. The stdout reader
// owns `sender` and releases it after the first handshake or at the end of
// the stream, which closes the channel.
void pump_backend_stdout(std::unique_ptr<HandshakeSender> sender, InputPipe& stdout_pipe);
void pump_backend_stderr(InputPipe& stderr_pipe);

}  // namespace tavrin
