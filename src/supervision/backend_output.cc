#include "supervision/backend_output.h"

#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "base/utf8.h"
#include "storage/host_log.h"
#include "webframe/json.h"

namespace tavrin {
namespace {

using webframe::Json;

constexpr size_t kReadBuffer = 8192;

// Calls `on_line` for each line of the stream: lines end at a line feed, which
// is dropped together with one carriage return before it; bytes after the last
// line feed form a last line, as they are. A read error ends the stream.
void for_each_line(InputPipe& pipe, const std::function<void(std::string_view)>& on_line) {
  std::string pending;
  char buffer[kReadBuffer];
  for (;;) {
    auto n = pipe.read(buffer, sizeof buffer);
    if (n.is_error() || n.value() == 0) break;
    pending.append(buffer, n.value());
    size_t start = 0;
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      std::string_view line(pending.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      on_line(line);
      start = end + 1;
    }
    pending.erase(0, start);
  }
  // A carriage return stays on a last line: only a line feed ends one.
  if (!pending.empty()) on_line(pending);
}

void echo(std::string_view prefix, std::string_view line) {
  std::string text;
  text.reserve(prefix.size() + line.size() + 1);
  text.append(prefix).append(line).push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The port of a JSON value: an integer from 0 to 65535, not a fraction.
std::optional<uint16_t> port_of(const Json& value) {
  if (value.is_number_unsigned()) {
    auto port = value.get<uint64_t>();
    if (port <= 65535) return static_cast<uint16_t>(port);
  } else if (value.is_number_integer()) {
    auto port = value.get<int64_t>();
    if (port >= 0 && port <= 65535) return static_cast<uint16_t>(port);
  }
  return std::nullopt;
}

std::optional<SidecarBoundMessage> message_of(const Json& port, const Json& launch_id) {
  auto number = port_of(port);
  if (!number || !launch_id.is_string()) return std::nullopt;
  return SidecarBoundMessage{*number, launch_id.get<std::string>()};
}

}  // namespace

std::optional<SidecarBoundMessage> parse_sidecar_bound_message(std::string_view text) {
  // The plain parser keeps the last of two equal keys; a record names each
  // field once, so the top-level keys are checked while parsing.
  bool duplicate_key = false;
  std::set<std::string> top_level_keys;
  Json::parser_callback_t watch_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && !top_level_keys.insert(parsed.get<std::string>()).second)
      duplicate_key = true;
    return true;
  };
  Json value = Json::parse(text, watch_keys, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate_key) return std::nullopt;
  if (value.is_array()) {
    if (value.size() != 2) return std::nullopt;
    return message_of(value[0], value[1]);
  }
  if (!value.is_object()) return std::nullopt;
  auto port = value.find("port");
  auto launch_id = value.find("launch_id");
  if (port == value.end() || launch_id == value.end()) return std::nullopt;
  return message_of(*port, *launch_id);
}

std::optional<SidecarBoundMessage> parse_handshake_line(std::string_view line) {
  if (!line.starts_with(kHandshakePrefix)) return std::nullopt;
  return parse_sidecar_bound_message(line.substr(kHandshakePrefix.size()));
}

void pump_backend_stdout(std::unique_ptr<HandshakeSender> sender, InputPipe& stdout_pipe) {
  for_each_line(stdout_pipe, [&](std::string_view bytes) {
    std::string line = utf8_lossy(bytes);
    if (auto message = parse_handshake_line(line)) {
      // Only the first handshake goes to the launcher; releasing the sender
      // right away closes the channel for good.
      if (sender) {
        sender->send(std::move(*message));
        sender.reset();
      }
      append_log_line(kSidecarStdoutLog, "sidecar listener bound");
      return;
    }
    echo("[backend] ", line);
    append_log_line(kSidecarStdoutLog, line);
  });
}

void pump_backend_stderr(InputPipe& stderr_pipe) {
  for_each_line(stderr_pipe, [](std::string_view bytes) {
    std::string line = utf8_lossy(bytes);
    echo("[backend:err] ", line);
    append_log_line(kSidecarStderrLog, line);
  });
}

}  // namespace tavrin
