/*
 * Serves files from one folder over HTTP on a loopback port the system picks, using a libsoup
 * server for tests. start builds the server, points its single handler at the stored root and
 * reads back the port, which url then uses. The handler answers every path with the file's bytes
 * or with 404.
 */
#include "webframe/testing/page_server.h"

#include <libsoup/soup.h>

#include <fstream>
#include <iterator>

namespace webframe::testing {

// Owns the SoupServer reference and drops it on destruction, including when start fails after
// creating it.
struct PageServer::Server {
  SoupServer* soup = nullptr;
  ~Server() {
    if (soup) g_object_unref(soup);
  }
};

namespace {

std::string content_type(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js") return "text/javascript; charset=utf-8";
  return "application/octet-stream";
}

void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
  const auto* root = static_cast<const std::filesystem::path*>(data);
  // A missing path and "/" both become index.html.
  std::string relative = path && *path == '/' ? path + 1 : "";
  if (relative.empty()) relative = "index.html";
  std::filesystem::path file = *root / relative;
  // Only the folder's own files.
  if (relative.find("..") != std::string::npos || !std::filesystem::is_regular_file(file)) {
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // SOUP_MEMORY_COPY makes libsoup copy the body, so the local string may end with this call.
  soup_server_message_set_response(message, content_type(file).c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
}

}  // namespace

ErrorOr<std::unique_ptr<PageServer>> PageServer::start(std::filesystem::path root) {
  std::unique_ptr<PageServer> server(new PageServer());
  server->root_ = std::move(root);
  server->server_ = std::make_unique<Server>();
  server->server_->soup = soup_server_new(nullptr, nullptr);
  // The handler keeps a pointer to root_ inside the heap-held PageServer, so it stays valid while
  // that object lives, even as the unique_ptr is moved.
  soup_server_add_handler(server->server_->soup, nullptr, serve, &server->root_, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server->server_->soup, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    Error failure(std::string("cannot listen: ") + error->message);
    g_error_free(error);
    return failure;
  }
  GSList* uris = soup_server_get_uris(server->server_->soup);
  // Port 0 above lets the system choose; the chosen port is read back from the first listening
  // URI.
  if (uris) server->port_ = static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return server;
}

PageServer::~PageServer() = default;

std::string PageServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

}  // namespace webframe::testing
