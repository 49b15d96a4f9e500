// Runs in a sandboxed iframe (an opaque origin): every way to the bridge
// must be closed to it. Reports to the top page by postMessage.
(async () => {
  const outcome = { hasGlobal: false, parentReachable: false, fetchAnswered: false, handlerAnswered: false };
  outcome.hasGlobal = Object.prototype.hasOwnProperty.call(window, "__SMOKE_IPC__");
  try {
    outcome.parentReachable = typeof window.parent.__SMOKE_IPC__ === "object";
  } catch (e) {
    outcome.parentReachable = false;
  }
  try {
    const r = await fetch("ipc://localhost/echo", { method: "POST", body: JSON.stringify({ text: "from frame" }) });
    const status = r.headers.get("X-Ipc-Status");
    outcome.fetchAnswered = status === "ok";
    outcome.fetchStatus = status;
  } catch (e) {
    outcome.fetchError = String(e);
  }
  try {
    const r = await fetch("ipc://localhost/echo", {
      method: "POST",
      headers: { "Content-Type": "application/x-webframe-text-argument" },
      body: JSON.stringify({ text: "text", args: {} }) + "\n" + "from frame",
    });
    outcome.textFetchAnswered = r.headers.get("X-Ipc-Status") === "ok";
  } catch (e) {
    outcome.textFetchError = String(e);
  }
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.webframeIpc;
  for (const [name, message] of Object.entries({
    handlerAnswered: JSON.stringify({ cmd: "echo", key: "guess", args: { text: "from frame" } }),
    handlerObjectAnswered: { cmd: "echo", key: "guess", args: { text: "from frame" } },
    handlerBytesAnswered: { cmd: "body_length", key: "guess", bytes: new ArrayBuffer(3) },
  })) {
    try {
      outcome[name] = false;
      if (handler) {
        await handler.postMessage(message);
        outcome[name] = true;
      }
    } catch (e) {
      outcome[name + "Error"] = e instanceof Error ? e.message : String(e);
    }
  }
  window.parent.postMessage({ frameOutcome: outcome }, "*");
})();
