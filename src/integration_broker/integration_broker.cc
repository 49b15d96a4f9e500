/*
 * Starts the broker's server and serving thread, records them in IntegrationHost, runs the request
 * loop and stops the server at exit. start_integration_broker binds a loopback server, then spawns
 * a thread running serve_integration_requests with its own copies of the version, the callbacks
 * and a share of the server. Only after both succeed does it write running, port and server into
 * the host state. stop_integration_broker reads the server back under the lock and shuts it down
 * outside it.
 */
#include "integration_broker/integration_broker.h"

#include "integration_broker/broker_http_server.h"
#include "integration_broker/open_document_intent.h"
#include "storage/host_log.h"

namespace tavrin {

using webframe::AppHandle;
using webframe::Error;
using webframe::ErrorOr;

BrokerCallbacks broker_callbacks(const AppHandle& app) {
  return BrokerCallbacks{
      .current_token = [app] { return current_integration_token(app.state<IntegrationHost>()); },
      .open_document = [app](std::string document_id) { return request_open_document(app, std::move(document_id)); },
  };
}

ErrorOr<uint16_t> start_integration_broker(const AppHandle& app) {
  auto fields = app.state<IntegrationHost>().fields.lock();
  if (!fields) return Error("integration state unavailable");
  // Both a stored server and the running flag are needed to reuse the port; otherwise a new server
  // is bound.
  if ((*fields)->server && (*fields)->running) return (*fields)->port;

  std::string version = app.context().config.version.value_or("unknown");
  auto bound = IntegrationServer::bind_loopback();
  if (bound.is_error()) return Error("the integration broker could not bind: " + bound.error().message());
  std::shared_ptr<IntegrationServer> server = bound.release_value();

  // An ordinary unnamed thread; the server keeps its handle only to wait for
  // it at the final exit.
  auto serving = webframe::Thread::spawn({}, [version, callbacks = broker_callbacks(app), server]() mutable {
    serve_integration_requests(std::move(version), std::move(callbacks), std::move(server));
  });
  if (serving.is_error()) {
    // The server is bound but has no thread, so it is shut down before the failure is reported;
    // the state stays untouched for a later attempt.
    server->shutdown();
    return Error("the integration broker could not bind: " + serving.error().message());
  }
  server->adopt_serving_thread(serving.release_value());

  uint16_t port = server->port();
  (*fields)->running = true;
  (*fields)->port = port;
  (*fields)->server = std::move(server);
  host_log("Integration broker listening on 127.0.0.1:" + std::to_string(port));
  return port;
}

void serve_integration_requests(std::string app_version, BrokerCallbacks callbacks,
                                std::shared_ptr<IntegrationServer> server) {
  for (;;) {
    auto received = server->receive();
    if (received.is_error()) return;
    BrokerExchange& request = *received.value();
    std::string line = "broker ";
    // The line holds the method and the path only, taken before answering, so neither the token
    // header nor the query reaches the log.
    line.append(request.method()).append(" ").append(request_path(request.target()));
    BrokerAnswer answer = answer_broker_request(request, app_version, callbacks);
    auto sent = request.respond(answer);
    line.append(" -> ").append(std::to_string(answer.status));
    if (sent.is_error()) line.append(" (client gone)");
    host_log(line);
  }
}

void stop_integration_broker(const AppHandle& app) {
  IntegrationHost* host = app.try_state<IntegrationHost>();
  if (!host) return;
  std::shared_ptr<IntegrationServer> server;
  if (auto fields = host->fields.lock()) server = (*fields)->server;
  // Without the lock: the serving thread takes it for every request.
  if (server) server->shutdown();
}

}  // namespace tavrin
