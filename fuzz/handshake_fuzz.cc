// The backend's output as the host reads it: each line decoded as UTF-8
// (ill-formed bytes replaced), then read as a handshake when it is one. An
// accepted handshake names each field once, and the same record written out
// again (as an object or as an array) reads the same.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "json_member_count.h"
#include "property_check.h"
#include "supervision/backend_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string line = tavrin::utf8_lossy(bytes);
  FUZZ_CHECK(tavrin::is_valid_utf8(line));
  if (tavrin::is_valid_utf8(bytes)) FUZZ_CHECK(line == bytes);

  auto message = tavrin::parse_handshake_line(line);
  if (!message) return 0;
  FUZZ_CHECK(line.starts_with(tavrin::kHandshakePrefix));
  const std::string_view record = std::string_view(line).substr(tavrin::kHandshakePrefix.size());
  FUZZ_CHECK(tavrin::parse_sidecar_bound_message(record) == message);
  auto value = nlohmann::json::parse(record, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(!value.is_discarded());
  if (value.is_object()) {
    FUZZ_CHECK(fuzzing::count_top_level_member(record, "port") == 1u);
    FUZZ_CHECK(fuzzing::count_top_level_member(record, "launch_id") == 1u);
  }

  const std::string as_object =
      nlohmann::json{{"port", message->port}, {"launch_id", message->launch_id}}.dump();
  const std::string as_array = nlohmann::json::array({message->port, message->launch_id}).dump();
  FUZZ_CHECK(tavrin::parse_handshake_line(std::string(tavrin::kHandshakePrefix) + as_object) == message);
  FUZZ_CHECK(tavrin::parse_handshake_line(std::string(tavrin::kHandshakePrefix) + as_array) == message);
  return 0;
}
