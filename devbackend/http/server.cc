#include "http/server.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "routes/locked_data.h"
#include "routes/routes.h"
#include "security/same_bytes.h"
#include "storage/database.h"
#include "storage/key_check.h"
#include "storage/sealed.h"

namespace devbackend {
namespace {

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Requests for the API (and the test-only routes) as opposed to frontend
// files.
bool IsApiPath(const std::string& path) {
  return path == "/api" || StartsWith(path, "/api/") || StartsWith(path, "/__test/");
}

ApiError ErrorForStatus(int status) {
  switch (status) {
    case 400: return {status, "BAD_REQUEST", "Bad Request"};
    case 404: return {status, "NOT_FOUND", "Not Found"};
    case 405: return {status, "METHOD_NOT_ALLOWED", "Method Not Allowed"};
    case 413: return {status, "PAYLOAD_TOO_LARGE", "Payload Too Large"};
    default: return {status, "HTTP_" + std::to_string(status), "Request failed"};
  }
}

}  // namespace

BackendServer::BackendServer(Services& services, HttpLimits limits)
    : s_(services), server_(limits) {
  Configure();
}

bool BackendServer::Authorized(const httplib::Request& req) const {
  if (s_.config.api_token.empty()) return false;
  return SameBytes(req.get_header_value("X-Tavrin-Token"), s_.config.api_token) &&
         SameBytes(req.get_header_value("X-Tavrin-Launch-Id"), s_.config.launch_id);
}

void BackendServer::Configure() {
  // Uploads are refused above 50 MiB by the routes, with their own code;
  // the transport limit only keeps absurd bodies out of memory.
  server_.set_payload_max_length(64u * 1024 * 1024);
  // The headers and the body of an answer go out in separate writes; without
  // this, Nagle's algorithm holds the body back until the client's delayed
  // acknowledgement, some 40 ms per request on a kept-alive connection.
  server_.set_tcp_nodelay(true);

  // Method, path and status of every request; never headers or bodies,
  // which carry the tokens and the documents.
  server_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
  });

  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!IsApiPath(req.path)) {
      if (const int ms = s_.switches.file_delay_ms(); ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      }
      return httplib::Server::HandlerResponse::Unhandled;
    }
    // The start-up screen polls health without headers. --dev-no-auth lets
    // a plain browser use the API; the host's readiness probe keeps its
    // check, since it is what proves the host reached its own backend.
    const bool open = req.path == "/api/health" ||
                      (s_.config.dev_no_auth && req.path != "/api/readiness");
    if (!open && !Authorized(req)) {
      WriteError(res, {401, "UNAUTHORIZED", "Missing or invalid identity headers."});
      return httplib::Server::HandlerResponse::Handled;
    }
    if (auto forced = s_.switches.TakeForcedError(req.method, req.path)) {
      WriteError(res, *forced);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Every API request may need the key, which may still be on its way.
    if (req.path != "/api/health" && req.path != "/api/readiness" && !StartsWith(req.path, "/__test/")) {
      s_.key_loader->Await();
    }
    if (auto locked = RefuseWhileLocked(s_, req.path)) {
      WriteError(res, *locked);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        ApiError answer{500, "INTERNAL_ERROR", "The backend failed to handle the request."};
        try {
          std::rethrow_exception(ep);
        } catch (const UnopenedValue& e) {
          what = e.what();
          answer = KeyRecoveryRequired();
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "ERROR: request failed: %s\n", what.c_str());
        WriteError(res, answer);
      });

  // Errors that no route answered itself (unknown routes, transport limits)
  // get the same JSON body as every other error.
  server_.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        WriteError(res, ErrorForStatus(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));

  Router router(server_);
  RegisterHealthRoutes(router, s_);
  RegisterIntegrationRoutes(router, s_);
  RegisterDocumentRoutes(router, s_);
  RegisterDetectionRoutes(router, s_);
  RegisterAnonymizationRoutes(router, s_);
  RegisterProjectRoutes(router, s_);
  RegisterEntityLabelRoutes(router, s_);
  RegisterBatchRoutes(router, s_);
  RegisterRuleRoutes(router, s_);
  RegisterProfileRoutes(router, s_);
  RegisterSettingsRoutes(router, s_);
  RegisterSecurityRoutes(router, s_);
  RegisterMappingDestructionRoutes(router, s_);
  RegisterProcessingLogRoutes(router, s_);
  RegisterCrashReportRoutes(router, s_);
  RegisterModelRoutes(router, s_);
  RegisterTestRoutes(router, s_);

  // The built frontend: its files as they are, and index.html for every
  // other path outside the API, so the client's own routes load the app.
  for (const char* ext : {"js", "mjs"}) {
    server_.set_file_extension_and_mimetype_mapping(ext, "text/javascript");
  }
  server_.set_file_extension_and_mimetype_mapping("css", "text/css");
  server_.set_file_extension_and_mimetype_mapping("svg", "image/svg+xml");
  server_.set_file_extension_and_mimetype_mapping("woff2", "font/woff2");
  server_.set_file_extension_and_mimetype_mapping("json", "application/json");
  server_.set_file_extension_and_mimetype_mapping("webmanifest", "application/manifest+json");
  server_.set_mount_point("/", s_.config.frontend_dist.string());
  const std::filesystem::path index = s_.config.frontend_dist / "index.html";
  server_.Get(".*", [index](const httplib::Request& req, httplib::Response& res) {
    if (IsApiPath(req.path)) {
      WriteError(res, {404, "NOT_FOUND", "Not Found"});
      return;
    }
    std::ifstream in(index, std::ios::binary);
    if (!in) {
      WriteError(res, {404, "FRONTEND_NOT_BUILT",
                       "The frontend is not built; run `make frontend` or pass --frontend-dist."});
      return;
    }
    std::ostringstream html;
    html << in.rdbuf();
    res.set_header("Cache-Control", "no-cache");
    res.set_content(html.str(), "text/html");
  });
}

ErrorOr<int> BackendServer::Bind(const std::string& host, int port) {
  int bound;
  if (port == 0) {
    bound = server_.bind_to_any_port(host);
  } else {
    bound = server_.bind_to_port(host, port) ? port : -1;
  }
  if (bound <= 0) {
    return ApiError{500, "BIND_FAILED", "cannot listen on " + host + ":" + std::to_string(port)};
  }
  return bound;
}

bool BackendServer::Run() { return server_.listen_after_bind(); }

void BackendServer::Stop() { server_.stop(); }

}  // namespace devbackend
