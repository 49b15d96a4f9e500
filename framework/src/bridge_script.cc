/*
 * Builds the script put into pages: a function expression, kScript, invoked with its parameters as
 * JSON literals. The script defines a frozen, non-writable global holding invoke, listen and
 * __emit. invoke posts JSON calls to the page's message handler. Byte arguments, and one long
 * well-formed text argument, are sent through fetch to the IPC origin, with the handler used
 * instead once fetch throws. Byte answers arrive as a ticket, fetched back through the scheme, or
 * as base64. emit_script reaches listeners through __emit on that same global.
 */
#include "bridge_script.h"

#include <string>

#include "text_argument_body.h"
#include "webframe/json.h"
#include "webframe/url.h"

namespace webframe::detail {
namespace {

// Parameters arrive as JSON literals, so no text of ours is spliced into code.
constexpr const char* kScript = R"JS((function (global, key, ipcOrigin, handlerName, keyHeader, statusHeader, answerHeader, textArgumentType, largeTextFrom) {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, global)) return;
  // Taken before any page script runs, so that no page script can wrap them
  // and read the key off a call.
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers ? handlers[handlerName] : undefined;
  const post = handler ? handler.postMessage.bind(handler) : undefined;
  const send = window.fetch.bind(window);
  let schemeBlocked = false;
  let nextListenerId = 1;
  const listeners = new Map();

  const isBinary = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  const toBytes = (v) => v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength);

  // The one text argument long enough to be worth carrying outside the JSON
  // of the others, as the body of a scheme call; well-formed text only, so
  // that its UTF-8 form is exact.
  function largeTextOf(args) {
    if (typeof args !== "object" || Array.isArray(args)) return undefined;
    for (const name of Object.keys(args)) {
      const value = args[name];
      if (typeof value === "string" && value.length >= largeTextFrom && value.isWellFormed()) return name;
    }
    return undefined;
  }

  function schemeCall(cmd, contentType, body) {
    return send(ipcOrigin + "/" + encodeURIComponent(cmd), {
      method: "POST",
      headers: { [keyHeader]: key, "Content-Type": contentType },
      body,
    });
  }

  async function answerOf(response) {
    const status = response.headers.get(statusHeader);
    if (status === "error") throw new Error(await response.text());
    const type = response.headers.get("Content-Type") || "";
    if (type.startsWith("application/octet-stream")) return response.arrayBuffer();
    return response.json();
  }

  const asError = (error) => {
    throw new Error(error && typeof error.message === "string" ? error.message : String(error));
  };
  const toBase64 = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const fromBase64 = (text) => {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes.buffer;
  };

  // A reply carries JSON only: {value} for a JSON answer; for a byte answer
  // {ticket}, the number under which the host keeps the bytes for the scheme
  // to fetch, or {base64} where the scheme is blocked.
  function settle(reply) {
    if (reply && typeof reply.ticket === "number") return redeem(reply.ticket);
    if (reply && typeof reply.base64 === "string") return fromBase64(reply.base64);
    return reply ? reply.value : undefined;
  }

  // The reply, settled: one reaction on WebKit's promise, not a chain.
  function postJson(message) {
    if (!post) throw new Error("the host's message handler is missing");
    return post(JSON.stringify(message)).then(settle, asError);
  }

  async function redeem(ticket) {
    if (!schemeBlocked) {
      let response;
      try {
        response = await send(ipcOrigin + "/", { method: "POST", headers: { [keyHeader]: key, [answerHeader]: String(ticket) } });
      } catch (blocked) {
        schemeBlocked = true;
      }
      if (response) return answerOf(response);
    }
    return postJson({ key, answer: ticket });
  }

  // A call with JSON arguments is posted as one JSON text, which the host
  // reads in one step; errors arrive as a rejection with the host's text.
  function viaHandler(cmd, args) {
    const message = isBinary(args)
      ? { cmd, key, base64: toBase64(toBytes(args)), scheme: !schemeBlocked }
      : { cmd, key, args, scheme: !schemeBlocked };
    return postJson(message);
  }

  // Large bodies go through the scheme, which streams them; should the
  // page's policy not admit the scheme, through the handler after all.
  async function viaScheme(cmd, args, contentType, body) {
    if (!schemeBlocked) {
      let response;
      try {
        response = await schemeCall(cmd, contentType, body);
      } catch (blocked) {
        schemeBlocked = true;
        return viaHandler(cmd, args);
      }
      return answerOf(response);
    }
    return viaHandler(cmd, args);
  }

  // Every failure, arguments that cannot be sent included, rejects.
  function invoke(cmd, args) {
    try {
      return call(cmd, args);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function call(cmd, args) {
    if (args === undefined || args === null) args = {};
    if (isBinary(args)) return viaScheme(cmd, args, "application/octet-stream", toBytes(args));
    const large = largeTextOf(args);
    if (large === undefined || schemeBlocked) return viaHandler(cmd, args);
    const others = Object.assign({}, args);
    delete others[large];
    // JSON text holds no raw line break, so the first one ends it.
    const body = JSON.stringify({ text: large, args: others }) + "\n" + args[large];
    return viaScheme(cmd, args, textArgumentType, body);
  }

  async function listen(event, handler) {
    const id = nextListenerId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    try {
      await invoke("plugin:event|listen", { event, id });
    } catch (error) {
      listeners.get(event).delete(id);
      throw error;
    }
    return () => {
      const forEvent = listeners.get(event);
      if (!forEvent || !forEvent.delete(id)) return;
      invoke("plugin:event|unlisten", { event, id }).catch(() => {});
    };
  }

  function emit(event, payload) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const handler of Array.from(forEvent.values())) {
      try {
        handler({ event, payload });
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  }

  Object.defineProperty(window, global, {
    value: Object.freeze({ invoke, listen, __emit: emit }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
}))JS";

// Encodes `text` as a JSON string, quoted and with quotes and control characters escaped, which is
// also a valid JavaScript string literal.
std::string literal(std::string_view text) { return Json(std::string(text)).dump(); }

}  // namespace

// The arguments must follow kScript's parameter order: global, key, ipcOrigin, handlerName,
// keyHeader, statusHeader, answerHeader, textArgumentType, largeTextFrom. kLargeTextFrom goes in
// as a bare number. The key stays only in the script's closure and is sent on each call. Because
// the script returns early when the global already exists, running it twice in one page keeps the
// first instance.
std::string bridge_script(std::string_view global_name, std::string_view key) {
  return std::string(kScript) + "(" + literal(global_name) + ", " + literal(key) + ", " + literal(kIpcOrigin) +
         ", " + literal(kMessageHandler) + ", " + literal(kKeyHeader) + ", " + literal(kStatusHeader) + ", " +
         literal(kAnswerHeader) + ", " + literal(kTextArgumentType) + ", " + std::to_string(kLargeTextFrom) + ");";
}

// payload_json is spliced in unquoted, so it must be a complete JSON text, which is also a valid
// expression. Nothing happens when the page lacks the global or its __emit. __emit calls the
// listeners registered for the event, and a listener that throws has its error rethrown from a
// timer, so the remaining listeners still run.
std::string emit_script(std::string_view global_name, std::string_view event, std::string_view payload_json) {
  std::string global = literal(global_name);
  return "(function(){var g=window[" + global + "];if(g&&g.__emit)g.__emit(" + literal(event) + "," +
         std::string(payload_json) + ");})();";
}

}  // namespace webframe::detail
