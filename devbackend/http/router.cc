/*
 * Turns "{name}" path patterns into httplib regex routes and wraps handlers so they receive an
 * ApiRequest with the named parameters. JSON results become 200 bodies, and errors become JSON
 * error bodies. Compile runs once per registration; each handler captures the compiled pattern and
 * reads capture groups from req.matches in the order the names appear.
 */
#include "http/router.h"


namespace devbackend {
namespace {

struct CompiledPattern {
  std::string regex;
  std::vector<std::string> names;
};

// Example: "/api/projects/{id}/documents" becomes "/api/projects/([^/]+)/documents" with names
// {"id"}. A parameter never spans a slash, and regex metacharacters in the literal text are
// escaped, so "." matches only a dot.
CompiledPattern Compile(const std::string& pattern) {
  CompiledPattern out;
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{') {
      const size_t close = pattern.find('}', i);
      out.names.push_back(pattern.substr(i + 1, close - i - 1));
      out.regex += "([^/]+)";
      i = close + 1;
    } else {
      const char c = pattern[i++];
      if (std::string_view(".+*?()[]^$|\\").find(c) != std::string_view::npos) out.regex += '\\';
      out.regex += c;
    }
  }
  return out;
}

std::map<std::string, std::string> Params(const CompiledPattern& compiled, const httplib::Request& req) {
  std::map<std::string, std::string> params;
  // Group 0 is the whole match, so the i-th name takes group i + 1; a repeated name keeps its last
  // group.
  for (size_t i = 0; i < compiled.names.size(); ++i) params[compiled.names[i]] = req.matches[i + 1];
  return params;
}

void Answer(httplib::Response& res, const ErrorOr<Json>& result) {
  if (result.ok()) {
    WriteJson(res, 200, result.value());
  } else {
    WriteError(res, result.error());
  }
}

}  // namespace

std::optional<std::string> ApiRequest::query(const std::string& name) const {
  // nullopt only when the parameter is absent, so a present but empty value still comes back as a
  // string.
  if (!http.has_param(name)) return std::nullopt;
  return http.get_param_value(name);
}

ErrorOr<Json> ApiRequest::JsonObject() const {
  // Parsing without exceptions gives a discarded value on malformed input, so bad JSON and
  // non-objects both get the Invalid error.
  Json body = Json::parse(http.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return Invalid("the request body must be a JSON object");
  }
  return body;
}

std::optional<std::string> ApiRequest::FormField(const std::string& name) const {
  if (!http.has_file(name)) return std::nullopt;
  return http.get_file_value(name).content;
}

void Router::Raw(const std::string& method, const std::string& pattern, RawHandler h) {
  const CompiledPattern compiled = Compile(pattern);
  httplib::Server::Handler handler = [compiled, h = std::move(h)](const httplib::Request& req,
                                                                   httplib::Response& res) {
    h(ApiRequest(req, Params(compiled, req)), res);
  };
  // A method other than these five registers nothing.
  if (method == "GET") {
    server_.Get(compiled.regex, handler);
  } else if (method == "POST") {
    server_.Post(compiled.regex, handler);
  } else if (method == "PUT") {
    server_.Put(compiled.regex, handler);
  } else if (method == "PATCH") {
    server_.Patch(compiled.regex, handler);
  } else if (method == "DELETE") {
    server_.Delete(compiled.regex, handler);
  }
}

void Router::PostForm(const std::string& pattern, std::string part, size_t max_bytes, FormHandler h) {
  const CompiledPattern compiled = Compile(pattern);
  server_.Post(compiled.regex, [compiled, part = std::move(part), max_bytes, h = std::move(h)](
                                   const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
    const std::optional<FormPart> form = ReadFormPart(req, res, reader, part, max_bytes);
    // WriteError sets both status and body, replacing whatever ReadFormPart left on res.
    if (!form) {
      WriteError(res, {400, "BAD_REQUEST", "the body is no readable multipart form"});
      return;
    }
    Answer(res, h(ApiRequest(req, Params(compiled, req)), *form));
  });
}

void Router::AddJson(const std::string& method, const std::string& pattern, JsonHandler h) {
  Raw(method, pattern,
      [h = std::move(h)](const ApiRequest& req, httplib::Response& res) { Answer(res, h(req)); });
}

void WriteJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(DumpJson(body), "application/json");
}

void WriteError(httplib::Response& res, const ApiError& error) {
  Json body{{"detail", error.detail}};
  // With an empty code the body is {"detail": ...} alone.
  if (!error.code.empty()) body["error_code"] = error.code;
  WriteJson(res, error.status, body);
}

}  // namespace devbackend
