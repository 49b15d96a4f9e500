// Confidence thresholds: a finite number from 0 to 1, and nothing else.
//
// NaN needs its own care: every comparison with it is false, so it slips
// through a plain range check, and a NaN threshold then lets no finding
// reach it, so anonymization would hand the personal data back untouched.
#pragma once

#include <optional>

#include "core/json.h"

namespace devbackend {

bool IsThreshold(double value);

// A threshold given as a JSON number or as decimal text ("0.5", "1");
// nothing for anything else, non-finite and out-of-range values included.
std::optional<double> ParseThreshold(const Json& value);

}  // namespace devbackend
