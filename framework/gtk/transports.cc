#include "transports.h"

#include <glib.h>

#include <memory>
#include <string>

#include "asset_server.h"
#include "bridge_script.h"
#include "gtk_window.h"
#include "gtk_windowing.h"
#include "webframe/url.h"

namespace webframe::gtk {
namespace {

// Keeps a GObject alive until the holder dies (on the main thread).
template <typename T>
struct GRef {
  explicit GRef(T* object) : object(object) { g_object_ref(object); }
  ~GRef() { g_object_unref(object); }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  T* object;
};

void finish_with(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& content_type,
                 const std::vector<std::pair<std::string, std::string>>& headers, GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page reads the type from the headers; the response's own MIME type
  // does not show there.
  soup_message_headers_append(soup_headers, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

GBytes* bytes_of(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size(), +[](gpointer p) { delete static_cast<std::string*>(p); },
                                    owned);
}

GBytes* bytes_of(std::vector<uint8_t> data) {
  auto* owned = new std::vector<uint8_t>(std::move(data));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    +[](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, owned);
}

std::string header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

// "scheme://host[:port]" of a URL, the form of the Origin header.
std::string origin_of(const std::string& url) {
  auto parsed = Url::parse(url);
  if (parsed.is_error()) return "";
  std::string origin = parsed.value().scheme + "://" + parsed.value().host;
  if (parsed.value().port) origin += ":" + std::to_string(*parsed.value().port);
  return origin;
}

// Sends a call's answer back through the scheme.
void finish_ipc(WebKitURISchemeRequest* request, const std::string& origin, Answer answer) {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Access-Control-Allow-Origin", origin.empty() ? "null" : origin},
      {"Access-Control-Expose-Headers", detail::kStatusHeader},
      {"Cache-Control", "no-store"},
      {detail::kStatusHeader, answer.kind == Answer::Kind::Error ? "error" : "ok"},
  };
  switch (answer.kind) {
    case Answer::Kind::Json:
      finish_with(request, 200, "OK", "application/json", headers, bytes_of(std::move(answer.text)));
      break;
    case Answer::Kind::Bytes:
      finish_with(request, 200, "OK", "application/octet-stream", headers, bytes_of(std::move(answer.bytes)));
      break;
    case Answer::Kind::Error:
      finish_with(request, 200, "OK", "text/plain; charset=utf-8", headers, bytes_of(std::move(answer.text)));
      break;
  }
}

// The responder for a call: answers reach the main thread, where the
// request (or reply) is finished; WebKit must only be touched there.
template <typename Finish>
Responder main_thread_responder(GtkWindowing& windowing, Finish finish) {
  auto weak = windowing.weak_from_this();
  auto shared_finish = std::make_shared<Finish>(std::move(finish));
  return Responder([weak, shared_finish](Answer answer) {
    auto windowing = weak.lock();
    if (!windowing) return;
    (void)windowing->post([shared_finish, answer = std::move(answer)]() mutable { (*shared_finish)(std::move(answer)); });
  });
}

std::string percent_decode(std::string_view text) {
  gchar* decoded = g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr);
  std::string result = decoded ? decoded : "";
  g_free(decoded);
  return result;
}

void dispatch_call(GtkWindowing& windowing, GtkWebWindow& window, std::string command, Invocation::Body body,
                   std::string page_url, Responder responder) {
  auto core = windowing.core();
  if (!core) return;
  Invocation call(std::move(command), std::move(body), window.shared_from_this(), std::move(page_url), core->handle(),
                  std::move(responder));
  core->dispatch(call);
}

// JSON bodies from this size on are parsed on the blocking pool: tens of
// megabytes (an export in base64) take the parser seconds, which the main
// loop must not spend. Such a call is dispatched once parsed, so calls that
// arrived after it may be dispatched before it.
constexpr size_t kParseOffMainFrom = 1 << 20;

// A scheme call waiting for its body to be parsed. Created and destroyed on
// the main thread; carried through the blocking pool as a plain pointer.
struct PendingIpcCall {
  std::shared_ptr<GRef<WebKitURISchemeRequest>> request;
  std::string origin;
  std::weak_ptr<GtkWebWindow> window;
  std::string command;
  std::string page_url;
};

void dispatch_ipc_call(GtkWindowing& windowing, PendingIpcCall call, Invocation::Body body) {
  if (auto* args = std::get_if<Json>(&body); args && args->is_discarded())
    return finish_ipc(call.request->object, call.origin, Answer::error("IPC call refused: the body is not JSON"));
  auto window = call.window.lock();
  if (!window || window->destroyed())
    return finish_ipc(call.request->object, call.origin, Answer::error("IPC call from a view that is not a window's"));
  auto held = call.request;
  Responder responder = main_thread_responder(windowing, [held, origin = call.origin](Answer answer) {
    finish_ipc(held->object, origin, std::move(answer));
  });
  dispatch_call(windowing, *window, std::move(call.command), std::move(body), std::move(call.page_url),
                std::move(responder));
}

void parse_then_dispatch(GtkWindowing& windowing, PendingIpcCall call, std::vector<uint8_t> raw) {
  auto core = windowing.core();
  if (!core) return;
  // Should the loop end first, the call is left as it is: the process ends.
  auto* carried = new PendingIpcCall(std::move(call));
  core->runtime.spawn_blocking([weak = windowing.weak_from_this(), carried, raw = std::move(raw)] {
    Json args = Json::parse(raw.begin(), raw.end(), nullptr, false);
    auto owner = weak.lock();
    if (!owner) return;
    (void)owner->post([weak, carried, args = std::move(args)]() mutable {
      std::unique_ptr<PendingIpcCall> call(carried);
      if (auto windowing = weak.lock()) dispatch_ipc_call(*windowing, std::move(*call), std::move(args));
    });
  });
}

}  // namespace

void handle_asset_request(GtkWindowing& windowing, WebKitURISchemeRequest* request) {
  auto core = windowing.core();
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<detail::AssetResponse> asset;
  if (core && core->context.assets) asset = detail::serve_asset(*core->context.assets, uri ? uri : "", core->context.config.csp);
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (asset->content_security_policy) headers.emplace_back("Content-Security-Policy", *asset->content_security_policy);
  finish_with(request, 200, "OK", asset->mime_type, headers, bytes_of(std::move(asset->body)));
}

void handle_ipc_request(GtkWindowing& windowing, WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  std::string origin = header(headers, "Origin");
  auto refuse = [&](const std::string& message) { finish_ipc(request, origin, Answer::error(message)); };

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") return refuse("IPC calls must use POST");
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto window = view ? windowing.window_of(view) : nullptr;
  if (!window) return refuse("IPC call from a view that is not a window's");
  const char* view_uri = webkit_web_view_get_uri(view);
  std::string page_url = view_uri ? view_uri : "";
  // The key lives only in the top frame's script; the origin check also
  // turns away a frame of another origin that obtained it.
  if (header(headers, detail::kKeyHeader) != windowing.ipc_key() || origin != origin_of(page_url))
    return refuse("IPC call refused: it does not come from the window's page");

  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string command = percent_decode(path && *path == '/' ? path + 1 : (path ? path : ""));

  std::vector<uint8_t> raw;
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buffer[64 * 1024];
    for (;;) {
      gssize got = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
      if (got <= 0) break;
      raw.insert(raw.end(), buffer, buffer + got);
    }
    g_object_unref(body);
  }
  PendingIpcCall call{std::make_shared<GRef<WebKitURISchemeRequest>>(request), origin, window, std::move(command),
                      std::move(page_url)};
  if (header(headers, "Content-Type").starts_with("application/octet-stream"))
    return dispatch_ipc_call(windowing, std::move(call), std::move(raw));
  if (raw.size() >= kParseOffMainFrom) return parse_then_dispatch(windowing, std::move(call), std::move(raw));
  Json args = raw.empty() ? Json::object() : Json::parse(raw.begin(), raw.end(), nullptr, false);
  dispatch_ipc_call(windowing, std::move(call), std::move(args));
}

void handle_ipc_message(GtkWindowing& windowing, GtkWebWindow& window, JSCValue* message,
                        WebKitScriptMessageReply* reply) {
  // Replies are JSON made in the context of the received value: creating a
  // context of our own in this process stops page loads.
  auto context = std::shared_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), g_object_unref);
  auto held_reply = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                              webkit_script_message_reply_unref);
  auto send = [context, held_reply](const Json& value) {
    std::string json = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    JSCValue* result = jsc_value_new_from_json(context.get(), json.c_str());
    webkit_script_message_reply_return_value(held_reply.get(), result);
    g_object_unref(result);
  };

  gchar* text = jsc_value_to_json(message, 0);
  Json request = text ? Json::parse(text, nullptr, false) : Json();
  g_free(text);
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string())
    return send({{"status", "error"}, {"message", "IPC call refused: malformed message"}});
  if (!request.contains("key") || request["key"] != windowing.ipc_key())
    return send({{"status", "error"}, {"message", "IPC call refused: it does not come from the window's page"}});

  Invocation::Body body;
  if (request.contains("base64") && request["base64"].is_string()) {
    std::string encoded = request["base64"].get<std::string>();
    gsize length = 0;
    guchar* decoded = g_base64_decode(encoded.c_str(), &length);
    body = std::vector<uint8_t>(decoded, decoded + length);
    g_free(decoded);
  } else {
    body = request.contains("args") ? request["args"] : Json::object();
  }
  const char* view_uri = webkit_web_view_get_uri(window.view());
  Responder responder = main_thread_responder(windowing, [send](Answer answer) {
    switch (answer.kind) {
      case Answer::Kind::Json:
        send({{"status", "ok"}, {"value", Json::parse(answer.text, nullptr, false)}});
        break;
      case Answer::Kind::Bytes: {
        gchar* encoded = g_base64_encode(answer.bytes.data(), answer.bytes.size());
        send({{"status", "bytes"}, {"base64", encoded}});
        g_free(encoded);
        break;
      }
      case Answer::Kind::Error:
        send({{"status", "error"}, {"message", answer.text}});
        break;
    }
  });
  dispatch_call(windowing, window, request["cmd"].get<std::string>(), std::move(body), view_uri ? view_uri : "",
                std::move(responder));
}

}  // namespace webframe::gtk
