/*
 * Shared guards and body readers for the route handlers. The Require functions turn a missing row
 * into a 404 ApiError. Each Member reader takes one member of a parsed JSON body and returns
 * either its value or an Invalid error naming that member. The threshold and PII type readers add
 * range and vocabulary checks on top of the plain readers.
 */
#include "routes/route_helpers.h"

#include <set>

#include "core/pii_types.h"
#include "core/threshold.h"

namespace devbackend {

ErrorOr<Document> RequireDocument(Connection& c, const std::string& id) {
  auto doc = FindDocument(c, id);
  // A purged document still has a row, but it is answered as not found.
  if (!doc || doc->status == "purged") {
    return NotFound("DOCUMENT_NOT_FOUND", "Document not found.");
  }
  return *doc;
}

ErrorOr<Project> RequireProject(Connection& c, const std::string& id) {
  auto p = FindProject(c, id);
  if (!p) return NotFound("PROJECT_NOT_FOUND", "Project not found.");
  return *p;
}

ApiError PlainTextOnly(const std::string& verb) {
  // verb is placed straight after the subject, so callers pass a present-tense phrase.
  return {415, "STAND_IN_PLAIN_TEXT_ONLY",
          "The bundled stand-in backend " + verb +
              " plain-text files only (.txt, .csv). Other formats need the full Tavrin backend."};
}

ErrorOr<std::string> StringMember(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return Invalid(std::string(key) + " must be text");
  return it->get<std::string>();
}

ErrorOr<std::optional<std::string>> OptionalStringMember(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return Invalid(std::string(key) + " must be text or null");
  return std::optional<std::string>(it->get<std::string>());
}

ErrorOr<bool> BoolMember(const Json& body, const char* key, std::optional<bool> fallback) {
  auto it = body.find(key);
  // A fallback covers a missing or null member; without one, null is refused like any other
  // non-boolean.
  if ((it == body.end() || it->is_null()) && fallback) return *fallback;
  if (it == body.end() || !it->is_boolean()) return Invalid(std::string(key) + " must be true or false");
  return it->get<bool>();
}

ErrorOr<double> NumberMember(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_number()) return Invalid(std::string(key) + " must be a number");
  // get<double> also takes integers, so 1 and 1.0 read alike.
  return it->get<double>();
}

ErrorOr<std::optional<double>> OptionalNumberMember(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::optional<double>();
  if (!it->is_number()) return Invalid(std::string(key) + " must be a number");
  return std::optional<double>(it->get<double>());
}

ErrorOr<double> ThresholdMember(const Json& body, const char* key) {
  const double value = TRY(NumberMember(body, key));
  if (!IsThreshold(value)) return Invalid(std::string(key) + " must be 0 to 1");
  return value;
}

ErrorOr<std::optional<double>> OptionalThresholdMember(const Json& body, const char* key) {
  const auto value = TRY(OptionalNumberMember(body, key));
  // A null or missing threshold passes unchecked as empty; only a present number is range-checked.
  if (value && !IsThreshold(*value)) return Invalid(std::string(key) + " must be 0 to 1");
  return value;
}

ErrorOr<std::vector<std::string>> PiiTypeList(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_array()) {
    return Invalid(std::string(key) + " must be a list of PII types");
  }
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& t : *it) {
    if (!t.is_string() || !IsPiiType(t.get<std::string>())) {
      return Invalid(std::string(key) + " holds an unknown PII type");
    }
    // Duplicates are dropped and the first position is kept: ["a","b","a"] gives ["a","b"]. An
    // empty list is accepted, while one unknown entry refuses the whole list.
    if (seen.insert(t.get<std::string>()).second) out.push_back(t.get<std::string>());
  }
  return out;
}

}  // namespace devbackend
