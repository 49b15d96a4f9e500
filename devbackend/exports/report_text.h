// Text pieces shared by the files the backend renders for people (the
// processing-log export, the destruction certificate), in English or German.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace devbackend {

// The language of an export: German for "de", English for anything else.
bool IsGerman(const std::optional<std::string>& lang);

// "2025-03-01T12:00:00.123Z" as "2025-03-01 12:00:00 UTC".
std::string UtcTimeText(std::string_view iso);

// Lower-case hexadecimal of bytes.
std::string HexText(std::string_view bytes);

// The pairs of a flat details object as "key=value", joined by " · ".
std::string DetailsText(const Json& details);

// The label of a processing-log operation; the name itself when it has none.
std::string OperationLabel(std::string_view operation, bool german);

// The verification status of the log with its explanation.
std::string ChainStatusText(std::string_view status, bool german);

}  // namespace devbackend
