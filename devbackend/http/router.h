// Route registration for the stand-in's HTTP API.
//
// A route is a method and a path pattern whose "{name}" segments become
// parameters ("/api/projects/{id}/documents"). JSON routes return the answer
// body or an ApiError; raw routes (event streams, files) write the response
// themselves; form routes read one part of a multipart body as it arrives.
// Every error is answered with the JSON body {"detail", "error_code"}.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error_or.h"
#include "core/json.h"
#include "http/form_part.h"

namespace devbackend {

class ApiRequest {
 public:
  ApiRequest(const httplib::Request& http, std::map<std::string, std::string> params)
      : http(http), params_(std::move(params)) {}

  const httplib::Request& http;

  const std::string& param(const std::string& name) const { return params_.at(name); }
  std::optional<std::string> query(const std::string& name) const;
  // The body as a JSON object (422 when it is missing, not JSON or no object).
  ErrorOr<Json> JsonObject() const;
  // A text part of a multipart form, if present.
  std::optional<std::string> FormField(const std::string& name) const;

 private:
  std::map<std::string, std::string> params_;
};

using JsonHandler = std::function<ErrorOr<Json>(const ApiRequest&)>;
using RawHandler = std::function<void(const ApiRequest&, httplib::Response&)>;
using FormHandler = std::function<ErrorOr<Json>(const ApiRequest&, const FormPart&)>;

class Router {
 public:
  explicit Router(httplib::Server& server) : server_(server) {}

  void Get(const std::string& pattern, JsonHandler h) { AddJson("GET", pattern, std::move(h)); }
  void Post(const std::string& pattern, JsonHandler h) { AddJson("POST", pattern, std::move(h)); }
  void Put(const std::string& pattern, JsonHandler h) { AddJson("PUT", pattern, std::move(h)); }
  void Patch(const std::string& pattern, JsonHandler h) { AddJson("PATCH", pattern, std::move(h)); }
  void Delete(const std::string& pattern, JsonHandler h) { AddJson("DELETE", pattern, std::move(h)); }
  void Raw(const std::string& method, const std::string& pattern, RawHandler h);
  // A POST of a multipart form whose part `part` is handed over when the
  // parts stay within `max_bytes` (see ReadFormPart); the request's body is
  // not kept. A body that is no readable form gets 400.
  void PostForm(const std::string& pattern, std::string part, size_t max_bytes, FormHandler h);

 private:
  void AddJson(const std::string& method, const std::string& pattern, JsonHandler h);
  httplib::Server& server_;
};

void WriteJson(httplib::Response& res, int status, const Json& body);
void WriteError(httplib::Response& res, const ApiError& error);

}  // namespace devbackend
