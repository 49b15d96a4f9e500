/*
 * Tests both detectors through helpers that reduce each finding to its type and matched text.
 * Table cases cover every structured type, including inputs that a validator must reject. Further
 * tests check that the specific wins over the general, that taken spans are respected, and that
 * confidences order the kinds of name evidence.
 */
#include "detection/patterns.h"

#include <gtest/gtest.h>

namespace devbackend {
namespace {

// Compared by value and printed as "TYPE:text", so a failing case shows readable findings.
struct Found {
  std::string type;
  std::string text;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) { return os << f.type << ":" << f.text; }

std::vector<Found> Structured(const std::string& text) {
  std::vector<Found> out;
  for (const Finding& f : FindStructuredData(text)) {
    out.push_back({f.pii_type, text.substr(f.begin, f.end - f.begin)});
  }
  return out;
}

// An empty SpanSet means no name candidate is excluded in advance.
std::vector<Found> Names(const std::string& text) {
  std::vector<Found> out;
  for (const Finding& f : FindPersonNames(text, SpanSet())) {
    out.push_back({f.pii_type, text.substr(f.begin, f.end - f.begin)});
  }
  return out;
}

TEST(PatternsTest, FindsStructuredData) {
  struct Case {
    std::string text;
    std::vector<Found> expected;
  };
  // Notes on the cases. The trailing period stays out of the phone number because the pattern ends
  // at a word boundary. "BIC" is trimmed off the IBAN by the validator. The URL loses its final
  // '.'. "99.99.2024" fails the date ranges. "Version 12" has too few digits for any pattern.
  const std::vector<Case> cases = {
      {"Mail anna.schmidt@example.com today.", {{"EMAIL", "anna.schmidt@example.com"}}},
      {"Ruf an: +49 30 1234567.", {{"PHONE", "+49 30 1234567"}}},
      {"Tel. 030 7654321", {{"PHONE", "030 7654321"}}},
      {"IBAN DE89 3704 0044 0532 0130 00 BIC COBADEFFXXX",
       {{"IBAN", "DE89 3704 0044 0532 0130 00"}}},
      {"IBAN GB00 WEST 1234 5698 7654 32", {}},  // wrong check digits
      {"Card 4111 1111 1111 1111 expires", {{"CREDIT_CARD", "4111 1111 1111 1111"}}},
      {"Card 4111 1111 1111 1112", {}},  // fails Luhn
      {"Server 192.168.10.254 answered", {{"IP_ADDRESS", "192.168.10.254"}}},
      {"See https://example.com/path?a=1.", {{"URL", "https://example.com/path?a=1"}}},
      {"am 14.03.2024 und 2024-12-31", {{"DATE", "14.03.2024"}, {"DATE", "2024-12-31"}}},
      {"am 99.99.2024", {}},
      {"on 3 March 2024 and March 4, 2024", {{"DATE", "3 March 2024"}, {"DATE", "March 4, 2024"}}},
      {"am 1. M\xC3\xA4rz 2024", {{"DATE", "1. M\xC3\xA4rz 2024"}}},
      {"Version 12", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Structured(c.text), c.expected) << c.text;
}

// The IBAN at priority 10 beats phone and card candidates on the same digits. Inside the e-mail
// address, the e-mail at priority 8 beats the URL candidate at priority 7.
TEST(PatternsTest, MoreSpecificPatternsWinOverlaps) {
  // The IBAN's digits would also pass as phone or card digits; the e-mail
  // address's domain is not a separate URL.
  EXPECT_EQ(Structured("DE89370400440532013000"),
            (std::vector<Found>{{"IBAN", "DE89370400440532013000"}}));
  EXPECT_EQ(Structured("www.example.com and info@www.example.com"),
            (std::vector<Found>{{"URL", "www.example.com"}, {"EMAIL", "info@www.example.com"}}));
}

TEST(PatternsTest, FindsPersonNames) {
  struct Case {
    std::string text;
    std::vector<Found> expected;
  };
  // Only the surname after "Herr" is reported. A first name alone counts, but "Annas" fails the
  // word boundary and lower-case "anna" does not match the case-sensitive list.
  const std::vector<Case> cases = {
      {"Anna Schmidt schreibt.", {{"PERSON", "Anna Schmidt"}}},
      {"Sehr geehrter Herr M\xC3\xBCller,", {{"PERSON", "M\xC3\xBCller"}}},
      {"Dear Mrs. Hartley-Jones,", {{"PERSON", "Hartley-Jones"}}},
      {"Thanks, Anna.", {{"PERSON", "Anna"}}},
      {"Annas Buch", {}},
      {"the anna file", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.text), c.expected) << c.text;
}

// The taken span 0–4 covers "Anna", so both the full name and the lone first name overlap it and
// are dropped.
TEST(PatternsTest, NamesStayOutOfTakenSpans) {
  const std::string text = "Anna Schmidt";
  SpanSet taken;
  taken.Add(0, 4);
  EXPECT_TRUE(FindPersonNames(text, taken).empty());
}

// In position order the three findings are a full name, a titled name ("Weber", since "and" is not
// a capitalised surname) and a lone first name.
TEST(PatternsTest, ConfidencesRankTheKindsOfEvidence) {
  const auto names = FindPersonNames("Anna Schmidt and Herr Weber and Paul", SpanSet());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_DOUBLE_EQ(names[0].confidence, 0.85);
  EXPECT_DOUBLE_EQ(names[1].confidence, 0.8);
  EXPECT_DOUBLE_EQ(names[2].confidence, 0.55);
  for (const Finding& f : names) EXPECT_EQ(f.source, "ner");
  for (const Finding& f : FindStructuredData("a@b.de")) EXPECT_EQ(f.source, "pattern");
}

}  // namespace
}  // namespace devbackend
