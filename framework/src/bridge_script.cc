#include "bridge_script.h"

#include "webframe/json.h"
#include "webframe/url.h"

namespace webframe::detail {
namespace {

// Parameters arrive as JSON literals, so no text of ours is spliced into code.
constexpr const char* kScript = R"JS((function (global, key, ipcOrigin, handlerName, keyHeader, statusHeader) {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, global)) return;
  let useHandler = false;
  let nextListenerId = 1;
  const listeners = new Map();

  const isBinary = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  const toBytes = (v) => v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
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

  async function viaScheme(cmd, args) {
    const binary = isBinary(args);
    const response = await fetch(ipcOrigin + "/" + encodeURIComponent(cmd), {
      method: "POST",
      headers: { [keyHeader]: key, "Content-Type": binary ? "application/octet-stream" : "application/json" },
      body: binary ? toBytes(args) : JSON.stringify(args),
    });
    return response;
  }

  async function answerOf(response) {
    const status = response.headers.get(statusHeader);
    if (status === "error") throw new Error(await response.text());
    const type = response.headers.get("Content-Type") || "";
    if (type.startsWith("application/octet-stream")) return response.arrayBuffer();
    return response.json();
  }

  async function viaHandler(cmd, args) {
    const message = isBinary(args) ? { cmd, key, base64: toBase64(toBytes(args)) } : { cmd, key, args };
    const reply = await window.webkit.messageHandlers[handlerName].postMessage(message);
    if (reply && reply.status === "ok") return reply.value;
    if (reply && reply.status === "bytes") return fromBase64(reply.base64);
    throw new Error(reply && typeof reply.message === "string" ? reply.message : "invalid reply from the host");
  }

  async function invoke(cmd, args) {
    if (args === undefined || args === null) args = {};
    if (!useHandler) {
      let response;
      try {
        response = await viaScheme(cmd, args);
      } catch (blocked) {
        // The request never reached the host: the page's policy (or the
        // page's origin) does not admit the scheme.
        useHandler = true;
        return viaHandler(cmd, args);
      }
      return answerOf(response);
    }
    return viaHandler(cmd, args);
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

std::string literal(std::string_view text) { return Json(std::string(text)).dump(); }

}  // namespace

std::string bridge_script(std::string_view global_name, std::string_view key) {
  return std::string(kScript) + "(" + literal(global_name) + ", " + literal(key) + ", " + literal(kIpcOrigin) +
         ", " + literal(kMessageHandler) + ", " + literal(kKeyHeader) + ", " + literal(kStatusHeader) + ");";
}

std::string emit_script(std::string_view global_name, std::string_view event, std::string_view payload_json) {
  std::string global = literal(global_name);
  return "(function(){var g=window[" + global + "];if(g&&g.__emit)g.__emit(" + literal(event) + "," +
         std::string(payload_json) + ");})();";
}

}  // namespace webframe::detail
