// A page whose policy blocks the IPC scheme: calls go through the message
// handler fallback.
import { outcome } from "./outcome.js";
import { textRoundTrips } from "./texts.js";

const ipc = window.__SMOKE_IPC__;

(async () => {
  const results = {};
  results.json = await outcome(ipc.invoke("echo", { text: "strict" }));
  results.bytes = await outcome(ipc.invoke("bytes", {}));
  results.error = await outcome(ipc.invoke("fail", {}));
  results.unknown = await outcome(ipc.invoke("x", {}));
  results.rawBody = await outcome(ipc.invoke("body_length", new Uint8Array([1, 2])));
  results.texts = await textRoundTrips(ipc);
  await ipc.invoke("report", { phase: "strict", results });
})();
