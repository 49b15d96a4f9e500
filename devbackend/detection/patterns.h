// Deterministic detection: structured data by patterns with check digits, and
// person names from a small first-name list. This is what the stand-in has in
// place of the real detection engines.
#pragma once

#include <string_view>
#include <vector>

#include "detection/finding.h"

namespace devbackend {

// E-mail addresses, phone numbers, IBANs (mod-97 check), credit-card numbers
// (Luhn check), IPv4 addresses, URLs and dates, with source "pattern".
// Where two patterns cover the same characters the more specific one wins
// (IBAN, card, e-mail, URL, IP, date, phone); the result does not overlap and
// is sorted by position.
std::vector<Finding> FindStructuredData(std::string_view text);

// Person names with source "ner": a listed first name followed by a
// capitalised surname (0.85), a courtesy title such as "Herr" or "Mrs."
// followed by a capitalised name (0.8, the title itself is not part of the
// finding), or a listed first name alone (0.55). Names that overlap a span of
// `taken` are left out. Sorted by position, without overlaps.
std::vector<Finding> FindPersonNames(std::string_view text, const SpanSet& taken);

}  // namespace devbackend
