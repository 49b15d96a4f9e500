// Lookups and body checks that several route groups share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error_or.h"
#include "core/json.h"
#include "storage/database.h"
#include "storage/documents.h"
#include "storage/projects.h"

namespace devbackend {

// 404 DOCUMENT_NOT_FOUND for a missing or purged document.
ErrorOr<Document> RequireDocument(Connection& c, const std::string& id);
// 404 PROJECT_NOT_FOUND.
ErrorOr<Project> RequireProject(Connection& c, const std::string& id);

// The refusal of a file the stand-in cannot handle because it is not plain
// text; `verb` says what it does with files ("reads", "restores"). The code
// is the stand-in's own: the frontend has a fixed text for
// UNSUPPORTED_FILE_TYPE that lists formats the real backend reads, and shows
// this message instead for a code it has no text for.
ApiError PlainTextOnly(const std::string& verb);

// Members of a JSON request body; 422 when the type does not fit.
ErrorOr<std::string> StringMember(const Json& body, const char* key);
ErrorOr<std::optional<std::string>> OptionalStringMember(const Json& body, const char* key);
ErrorOr<bool> BoolMember(const Json& body, const char* key, std::optional<bool> fallback = {});
ErrorOr<double> NumberMember(const Json& body, const char* key);
ErrorOr<std::optional<double>> OptionalNumberMember(const Json& body, const char* key);
// A confidence threshold (a finite number from 0 to 1); 422 for anything
// else, NaN and infinities included.
ErrorOr<double> ThresholdMember(const Json& body, const char* key);
ErrorOr<std::optional<double>> OptionalThresholdMember(const Json& body, const char* key);
// A list of PII types, each once.
ErrorOr<std::vector<std::string>> PiiTypeList(const Json& body, const char* key);

}  // namespace devbackend
