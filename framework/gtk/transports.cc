#include "transports.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "asset_server.h"
#include "bridge_script.h"
#include "gtk_window.h"
#include "gtk_windowing.h"
#include "text_argument_body.h"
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

// Takes `body`: the stream holds the bytes from here on, and they are freed
// when WebKit has read them.
void finish_with(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& content_type,
                 const std::vector<std::pair<std::string, std::string>>& headers, GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  g_bytes_unref(body);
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

// The responder for a call: the request (or reply) is finished on the main
// thread, as WebKit must only be touched there. An answer given on the main
// thread (every command that answers at once) finishes it in place; one from
// a worker is carried over.
template <typename Finish>
Responder main_thread_responder(GtkWindowing& windowing, Finish finish) {
  auto weak = windowing.weak_from_this();
  auto shared_finish = std::make_shared<Finish>(std::move(finish));
  return Responder([weak, shared_finish](Answer answer) {
    auto windowing = weak.lock();
    if (!windowing) return;
    if (windowing->on_main_thread()) return (*shared_finish)(std::move(answer));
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

// JSON bodies and text-argument bodies from this size on are read on the
// blocking pool: tens of megabytes (an export in base64) take the JSON parser
// seconds, and even the text's UTF-8 check takes the main loop longer than a
// frame. Such a call is dispatched once read, so calls that arrived after it
// may be dispatched before it.
constexpr size_t kReadOffMainFrom = 1 << 20;

// A scheme call waiting for its body to be read. Created and destroyed on
// the main thread; carried through the blocking pool as a plain pointer.
struct PendingIpcCall {
  std::shared_ptr<GRef<WebKitURISchemeRequest>> request;
  std::string origin;
  std::weak_ptr<GtkWebWindow> window;
  std::string command;
  std::string page_url;
};

void dispatch_ipc_call(GtkWindowing& windowing, PendingIpcCall call, ErrorOr<Invocation::Body> body) {
  if (body.is_error()) return finish_ipc(call.request->object, call.origin, Answer::error(body.error().message()));
  auto window = call.window.lock();
  if (!window || window->destroyed())
    return finish_ipc(call.request->object, call.origin, Answer::error("IPC call from a view that is not a window's"));
  auto held = call.request;
  Responder responder = main_thread_responder(windowing, [held, origin = call.origin](Answer answer) {
    finish_ipc(held->object, origin, std::move(answer));
  });
  dispatch_call(windowing, *window, std::move(call.command), body.release_value(), std::move(call.page_url),
                std::move(responder));
}

using BodyReader = ErrorOr<Invocation::Body> (*)(std::string raw);

ErrorOr<Invocation::Body> read_json_body(std::string raw) {
  if (raw.empty()) return Invocation::Body(Json::object());
  Json args = Json::parse(raw.begin(), raw.end(), nullptr, false);
  if (args.is_discarded()) return Error("IPC call refused: the body is not JSON");
  return Invocation::Body(std::move(args));
}

ErrorOr<Invocation::Body> read_text_argument(std::string raw) {
  return Invocation::Body(TRY(detail::read_text_argument_body(std::move(raw))));
}

void read_then_dispatch(GtkWindowing& windowing, PendingIpcCall call, std::string raw, BodyReader read) {
  auto core = windowing.core();
  if (!core) return;
  if (raw.size() < kReadOffMainFrom) return dispatch_ipc_call(windowing, std::move(call), read(std::move(raw)));
  // Should the loop end first, the call is left as it is: the process ends.
  auto* carried = new PendingIpcCall(std::move(call));
  core->runtime.spawn_blocking([weak = windowing.weak_from_this(), carried, raw = std::move(raw), read]() mutable {
    auto body = std::make_shared<ErrorOr<Invocation::Body>>(read(std::move(raw)));
    auto owner = weak.lock();
    if (!owner) return;
    (void)owner->post([weak, carried, body] {
      std::unique_ptr<PendingIpcCall> call(carried);
      if (auto windowing = weak.lock()) dispatch_ipc_call(*windowing, std::move(*call), std::move(*body));
    });
  });
}

// The whole request body, read in large steps into a std::string or Bytes.
template <typename Buffer>
Buffer request_body(WebKitURISchemeRequest* request) {
  Buffer raw;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return raw;
  constexpr size_t kStep = 1 << 20;
  for (;;) {
    const size_t had = raw.size();
    raw.resize(had + kStep);
    gssize got = g_input_stream_read(body, reinterpret_cast<char*>(raw.data()) + had, kStep, nullptr, nullptr);
    raw.resize(had + static_cast<size_t>(std::max<gssize>(got, 0)));
    if (got <= 0) break;
  }
  g_object_unref(body);
  return raw;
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

  if (std::string ticket = header(headers, detail::kAnswerHeader); !ticket.empty()) {
    std::optional<Bytes> kept;
    if (ticket.find_first_not_of("0123456789") == std::string::npos && ticket.size() < 20)
      kept = window->take_answer(std::stoull(ticket));
    if (!kept) return refuse("IPC call refused: no such answer");
    return finish_ipc(request, origin, Answer::binary(std::move(*kept)));
  }

  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string command = percent_decode(path && *path == '/' ? path + 1 : (path ? path : ""));

  PendingIpcCall call{std::make_shared<GRef<WebKitURISchemeRequest>>(request), origin, window, std::move(command),
                      std::move(page_url)};
  const std::string type = header(headers, "Content-Type");
  if (type.starts_with("application/octet-stream"))
    return dispatch_ipc_call(windowing, std::move(call), Invocation::Body(request_body<Bytes>(request)));
  BodyReader read = type == detail::kTextArgumentType ? read_text_argument : read_json_body;
  read_then_dispatch(windowing, std::move(call), request_body<std::string>(request), read);
}

namespace {

// A message: a command call, or the redemption of a kept byte answer.
struct MessageCall {
  std::string key;
  std::string command;
  Invocation::Body body;
  // Whether the page can fetch a byte answer through the scheme.
  bool scheme = false;
  std::optional<uint64_t> answer_ticket;
};

std::optional<MessageCall> read_message(JSCValue* message) {
  if (!jsc_value_is_string(message)) return std::nullopt;
  gchar* text = jsc_value_to_string(message);
  Json parsed = Json::parse(text, nullptr, false);
  g_free(text);
  if (!parsed.is_object() || !parsed.contains("key") || !parsed["key"].is_string()) return std::nullopt;
  MessageCall call;
  call.key = parsed["key"].get<std::string>();
  call.body = Json::object();
  if (parsed.contains("answer")) {
    if (!parsed["answer"].is_number_unsigned()) return std::nullopt;
    call.answer_ticket = parsed["answer"].get<uint64_t>();
    return call;
  }
  if (!parsed.contains("cmd") || !parsed["cmd"].is_string()) return std::nullopt;
  call.command = parsed["cmd"].get<std::string>();
  call.scheme = parsed.value("scheme", false);
  if (parsed.contains("base64")) {
    if (!parsed["base64"].is_string()) return std::nullopt;
    const std::string& encoded = parsed["base64"].get_ref<const std::string&>();
    gsize length = 0;
    guchar* decoded = g_base64_decode(encoded.c_str(), &length);
    call.body = Bytes(decoded, decoded + length);
    g_free(decoded);
  } else if (parsed.contains("args")) {
    call.body = std::move(parsed["args"]);
  }
  return call;
}

void reply_json_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& json) {
  JSCValue* value = jsc_value_new_from_json(context, json.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void reply_base64(WebKitScriptMessageReply* reply, JSCContext* context, const Bytes& bytes) {
  gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
  reply_json_text(reply, context, std::string("{\"base64\":\"") + encoded + "\"}");
  g_free(encoded);
}

}  // namespace

void handle_ipc_message(GtkWindowing& windowing, GtkWebWindow& window, JSCValue* message,
                        WebKitScriptMessageReply* reply) {
  auto held_reply = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                              webkit_script_message_reply_unref);
  auto refuse = [&](const char* text) { webkit_script_message_reply_return_error_message(reply, text); };
  std::optional<MessageCall> call = read_message(message);
  if (!call) return refuse("IPC call refused: malformed message");
  // The key lives only in the top frame's script, which keeps every way it
  // could leak (the message handler, fetch) from before any page script ran.
  if (call->key != windowing.ipc_key()) return refuse("IPC call refused: it does not come from the window's page");

  // Replies are made in the context of the received value: creating a
  // context of our own in this process stops page loads.
  auto context = std::shared_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), g_object_unref);
  if (call->answer_ticket) {
    std::optional<Bytes> kept = window.take_answer(*call->answer_ticket);
    if (!kept) return refuse("IPC call refused: no such answer");
    return reply_base64(reply, context.get(), *kept);
  }
  Responder responder = main_thread_responder(
      windowing, [context, held_reply, scheme = call->scheme, weak_window = window.weak_from_this()](Answer answer) {
        switch (answer.kind) {
          case Answer::Kind::Json:
            // The answer's text is JSON already: it is wrapped, not parsed again.
            return reply_json_text(held_reply.get(), context.get(), "{\"value\":" + answer.text + "}");
          case Answer::Kind::Bytes: {
            auto window = weak_window.lock();
            if (!scheme || !window || window->destroyed())
              return reply_base64(held_reply.get(), context.get(), answer.bytes);
            const uint64_t ticket = window->keep_answer(std::move(answer.bytes));
            return reply_json_text(held_reply.get(), context.get(), "{\"ticket\":" + std::to_string(ticket) + "}");
          }
          case Answer::Kind::Error:
            return webkit_script_message_reply_return_error_message(held_reply.get(), answer.text.c_str());
        }
      });
  const char* view_uri = webkit_web_view_get_uri(window.view());
  dispatch_call(windowing, window, std::move(call->command), std::move(call->body), view_uri ? view_uri : "",
                std::move(responder));
}

}  // namespace webframe::gtk
