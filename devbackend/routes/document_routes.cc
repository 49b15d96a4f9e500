/*
 * Serves document creation from pasted text, a built-in sample letter or a file upload, along with
 * reading, deleting and purging documents. Each write runs in LoggedTransaction and appends a
 * processing-log entry in that transaction; a failed log append is returned as the route's error.
 * An upload passes a refusal switch, a size cap and a file-type check before the transaction
 * opens. It can also link the new document to a batch item of the same project. Purge can also
 * drop the project's mapping placeholders that no other document uses.
 */
#include <algorithm>
#include <set>

#include "core/text.h"
#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "routes/sample_letters.h"
#include "storage/batches.h"
#include "storage/mapping.h"
#include "storage/processing_log.h"

namespace devbackend {
namespace {

// 50 MiB, which is 52,428,800 bytes. It is compared with the byte size of the text or file, not
// its character count.
constexpr size_t kMaxDocumentBytes = 50u * 1024 * 1024;

// The 413 error shared by the paste and upload routes when the input is over the cap.
ApiError TooLarge() { return {413, "DOCUMENT_TOO_LARGE", "This document is too large to process."}; }

// Returns the lower-cased text after the last dot, or an empty string when there is no dot.
// Example: "Report.Final.TXT" gives "txt" and "README" gives "". A name that ends in a dot also
// gives "".
std::string Extension(const std::string& filename) {
  const size_t dot = filename.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ext = filename.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// The MIME type of an uploaded file the stand-in can read, or the refusal.
// It reads plain text only; the formats that need the real extraction
// engines are refused.
ErrorOr<std::string> ReadableMimeType(const std::string& filename, std::string_view bytes) {
  const std::string ext = Extension(filename);
  // txt and csv are accepted on their extension alone, even when the bytes hold a NUL.
  if (ext == "txt") return std::string("text/plain");
  if (ext == "csv") return std::string("text/csv");
  static const std::set<std::string> needs_extraction = {"pdf", "docx", "rtf", "odt",
                                                         "xlsx", "eml", "msg", "doc", "xls"};
  // Any other extension not in the refused set, including no extension at all, counts as plain
  // text when the bytes contain no NUL. Example: notes.md without a NUL gives text/plain, while
  // report.pdf is refused even when its bytes have no NUL.
  if (!needs_extraction.count(ext) && bytes.find('\0') == std::string_view::npos) {
    return std::string("text/plain");
  }
  return PlainTextOnly("reads");
}

// Falls back to kDefaultProjectId when no project is named. Either way the project must exist, or
// RequireProject's error is returned.
ErrorOr<std::string> ProjectIdOf(Connection& c, const std::optional<std::string>& requested) {
  const std::string id = requested.value_or(kDefaultProjectId);
  return TRY(RequireProject(c, id)).id;
}

// Records a new document (by its id and size, not its text) and answers it.
ErrorOr<Json> Created(Connection& c, const Document& doc, const char* source) {
  TRY(AppendLogEntry(c, "document_created", {.project_id = doc.project_id, .document_id = doc.id},
                     {{"source", source}, {"characters", CodePointCount(doc.text)}}));
  return DocumentJson(doc);
}

}  // namespace

void RegisterDocumentRoutes(Router& r, Services& s) {
  r.Post("/api/documents/paste", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json body = TRY(req.JsonObject());
    const std::string text = TRY(StringMember(body, "text"));
    const auto filename = TRY(OptionalStringMember(body, "filename"));
    const auto project = TRY(OptionalStringMember(body, "project_id"));
    // The empty check and the size cap both run before the transaction, so a refused paste never
    // opens one. An absent filename is stored as pasted-text.txt.
    if (text.empty()) return Invalid("text must not be empty");
    if (text.size() > kMaxDocumentBytes) return TooLarge();
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      const std::string project_id = TRY(ProjectIdOf(c, project));
      return Created(
          c, CreateDocument(c, project_id, filename.value_or("pasted-text.txt"), "text/plain", text),
          "paste");
    });
  });

  r.Post("/api/documents/sample", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json body = TRY(req.JsonObject());
    const auto lang = TRY(OptionalStringMember(body, "lang"));
    const auto project = TRY(OptionalStringMember(body, "project_id"));
    // lang is optional and only de or en are accepted; when it is absent, en is used, which gives
    // sample-letter-en.txt.
    if (lang && *lang != "de" && *lang != "en") return Invalid("lang must be \"de\" or \"en\"");
    const std::string language = lang.value_or("en");
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      const std::string project_id = TRY(ProjectIdOf(c, project));
      return Created(c,
                     CreateDocument(c, project_id, "sample-letter-" + language + ".txt",
                                    "text/plain", std::string(SampleLetter(language))),
                     "sample");
    });
  });

  r.Post("/api/documents/upload", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    // The checks run in this order: a missing part, the switches' refusal, the size cap, then the
    // type check on the bytes. Each one returns before the transaction opens.
    if (!req.http.has_file("file")) return Invalid("the form needs a file part");
    const httplib::MultipartFormData file = req.http.get_file_value("file");
    if (auto refusal = s.switches.UploadRefusal(file.filename)) return *refusal;
    if (file.content.size() > kMaxDocumentBytes) return TooLarge();
    const std::string mime = TRY(ReadableMimeType(file.filename, file.content));
    const auto project = req.FormField("project_id");
    const auto batch_item_id = req.FormField("batch_item_id");
    // Decoding happens outside the transaction, on content already known to be within the size
    // cap.
    const std::string text = DecodeTextFile(file.content);
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      const std::string project_id = TRY(ProjectIdOf(c, project));
      std::optional<std::pair<Batch, BatchItem>> batch_item;
      // An empty batch_item_id is treated like an absent one. A given item must exist and belong
      // to the target project. Both checks run before CreateDocument, so a mismatch returns before
      // any document is created.
      if (batch_item_id && !batch_item_id->empty()) {
        batch_item = FindBatchItem(c, *batch_item_id);
        if (!batch_item) return NotFound("BATCH_ITEM_NOT_FOUND", "Batch item not found.");
        if (batch_item->first.project_id != project_id) {
          return Invalid("the batch item belongs to another project");
        }
      }
      // An empty upload filename is stored as no filename, not as an empty string.
      const std::optional<std::string> filename =
          file.filename.empty() ? std::nullopt : std::optional<std::string>(file.filename);
      const Document doc = CreateDocument(c, project_id, filename, mime, text);
      if (batch_item) {
        // The item is copied, marked uploaded, pointed at the new document and cleared of any
        // earlier error_code. It is then written back in the same transaction as the document.
        BatchItem item = batch_item->second;
        item.status = "uploaded";
        item.document_id = doc.id;
        item.error_code.reset();
        UpdateBatchItem(c, batch_item->first.id, item);
      }
      return Created(c, doc, "upload");
    });
  });

  r.Get("/api/documents/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      return DocumentJson(TRY(RequireDocument(c, req.param("id"))));
    });
  });

  // Purged documents can still be deleted.
  r.Delete("/api/documents/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      // The document is read before deletion so its project id is still at hand for the log entry.
      const auto doc = FindDocument(c, req.param("id"));
      if (!doc) return NotFound("DOCUMENT_NOT_FOUND", "Document not found.");
      DeleteDocument(c, doc->id);
      TRY(AppendLogEntry(c, "document_deleted",
                         {.project_id = doc->project_id, .document_id = doc->id}));
      return Json{{"deleted", true}};
    });
  });

  // Removes the document's text and findings. Its placeholders stay in the
  // project's mapping, so returned text still restores, unless purge_mapping
  // asks to drop those that no other document of the project uses.
  r.Post("/api/documents/{id}/purge", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    // An empty body leaves purge_mapping at false; a non-empty body must be a JSON object.
    const Json body = req.http.body.empty() ? Json::object() : TRY(req.JsonObject());
    const bool purge_mapping = TRY(BoolMember(body, "purge_mapping", false));
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      const Document doc = TRY(RequireDocument(c, req.param("id")));
      if (purge_mapping) {
        // Placeholders are split by whether this document's anonymization uses them or another
        // document's does. Only those used here and nowhere else are deleted. Example: if this
        // document uses A and B and another document uses B, only A leaves the mapping.
        std::set<std::string> used_elsewhere;
        std::set<std::string> used_here;
        for (const auto& a : ProjectAnonymizations(c, doc.project_id)) {
          auto& target = a.document_id == doc.id ? used_here : used_elsewhere;
          for (const auto& use : a.result.at("uses")) target.insert(use.at("placeholder"));
        }
        for (const auto& p : used_here) {
          if (!used_elsewhere.count(p)) DeleteMappingEntry(c, doc.project_id, p);
        }
        DeleteAnonymization(c, doc.id);
      } else {
        ForgetAnonymizedText(c, doc.id);
      }
      PurgeDocument(c, doc.id);
      TRY(AppendLogEntry(c, "document_purged", {.project_id = doc.project_id, .document_id = doc.id},
                         {{"mapping_purged", purge_mapping}}));
      return Json{{"purged", true}};
    });
  });
}

}  // namespace devbackend
