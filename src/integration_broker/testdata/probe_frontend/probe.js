// Served by the backend in place of the frontend for the host's integration
// test. It switches the integration on through the host command, listens for
// open-document events, and reports what happened by requesting paths under
// /__probe/ from the backend, whose request log the test reads.
const ipc = window.__TAVRIN_IPC__;

function report(what) {
  fetch("/__probe/" + what).catch(() => {});
}

async function probe() {
  await ipc.listen("integration-open-document", (event) => {
    report("event/" + encodeURIComponent(event.payload.document_id));
  });
  try {
    const status = await ipc.invoke("set_integration_enabled", { enabled: true });
    report("switched/" + status.enabled + "/" + status.running);
  } catch (error) {
    report("switch-failed/" + encodeURIComponent(String(error)));
  }
}

if (ipc && location.protocol === "http:") probe();
