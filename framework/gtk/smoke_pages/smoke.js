// The smoke test's page: calls the host through the bridge and reports what
// it saw with the "report" command; the host judges.
import { outcome } from "./outcome.js";
import { textRoundTrips } from "./texts.js";

const ipc = window.__SMOKE_IPC__;


const frameOutcome = new Promise((resolve) => {
  setTimeout(() => resolve({ reported: false }), 10000);
  window.addEventListener("message", (e) => {
    if (e.data && e.data.frameOutcome) resolve(e.data.frameOutcome);
  });
});

(async () => {
  const results = {};
  results.location = location.href;
  results.inlineScriptRan = window.inlineScriptRan === true;
  results.json = await outcome(ipc.invoke("echo", { text: "héllo" }));
  results.bytes = await outcome(ipc.invoke("bytes", {}));
  results.rawBody = await outcome(ipc.invoke("body_length", new Uint8Array([9, 8, 7, 6])));
  results.error = await outcome(ipc.invoke("fail", {}));
  results.unknown = await outcome(ipc.invoke("x", {}));
  results.texts = await textRoundTrips(ipc);
  results.pageUrl = await outcome(ipc.invoke("page_url", {}));
  results.version = await outcome(ipc.invoke("plugin:app|version", {}));
  results.refusedPlugin = await outcome(ipc.invoke("plugin:event|emit", {}));
  results.event = await new Promise(async (resolve) => {
    const timer = setTimeout(() => resolve({ received: false }), 5000);
    await ipc.listen("ping", (e) => {
      clearTimeout(timer);
      resolve({ received: true, payload: e.payload });
    });
    await ipc.invoke("emit_ping", {});
  });
  results.frame = await frameOutcome;
  await ipc.invoke("report", { phase: "main", results });
  location.href = "/strict.html";
})();
