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
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.webframeIpc;
    if (handler) {
      const reply = await handler.postMessage({ cmd: "echo", key: "guess", args: { text: "from frame" } });
      outcome.handlerAnswered = !!reply && reply.status === "ok";
    }
  } catch (e) {
    outcome.handlerError = String(e);
  }
  window.parent.postMessage({ frameOutcome: outcome }, "*");
})();
