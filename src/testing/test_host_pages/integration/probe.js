// Signals boot as the frontend does. At the backend's origin it also switches
// the assistant integration on (unless it is on already), listens for
// open-document events, and reports what happened by requesting paths under
// /__probe/ from the backend, whose request log reaches the host's output.
const ipc = window.__TAVRIN_IPC__;
ipc.invoke("frontend_booted", {});

function report(what) {
  fetch("/__probe/" + what).catch(() => {});
}

async function useIntegration() {
  await ipc.listen("integration-open-document", (event) => report("event/" + event.payload.document_id));
  try {
    let status = await ipc.invoke("get_integration_status", {});
    if (!status.enabled) status = await ipc.invoke("set_integration_enabled", { enabled: true });
    report("integration/" + status.enabled + "/" + status.running);
  } catch (error) {
    report("integration-failed/" + encodeURIComponent(String(error)));
  }
}

if (location.protocol === "http:") useIntegration();
