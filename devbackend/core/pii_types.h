// The 22 personal-data types and their placeholder tags.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace devbackend {

// In canonical order; every list of types the backend answers follows it.
inline constexpr std::array<std::string_view, 22> kPiiTypes = {
    "PERSON",       "EMAIL",         "PHONE",       "IBAN",     "BANK_ACCOUNT",
    "CREDIT_CARD",  "TAX_ID",        "SSN",         "ID_CARD",  "IP_ADDRESS",
    "DATE",         "ADDRESS",       "ORGANIZATION", "LOCATION", "URL",
    "CASE_NUMBER",  "LICENSE_PLATE", "VAT_ID",      "COMPANY_REG", "VIN",
    "MONETARY_VALUE", "OTHER"};

bool IsPiiType(std::string_view s);

// Position of a type in canonical order (22 for an unknown one).
size_t PiiTypeRank(std::string_view type);

// The placeholder prefix of a type: ID_CARD → ID, IP_ADDRESS → IP,
// ORGANIZATION → ORG, CASE_NUMBER → CASE, LICENSE_PLATE → PLATE,
// VAT_ID → VAT, every other type its own name.
std::string_view PlaceholderTag(std::string_view type);

// Custom labels: 2 to 24 of A-Z and underscore.
bool IsValidLabel(std::string_view label);
// A label that equals a type name or a tag would collide with built-in
// placeholders, so it is reserved.
bool IsReservedLabel(std::string_view label);

}  // namespace devbackend
