// The window test's page: uses the desktop commands as the frontend does and
// reports what it got with the "report" command; the host judges.
const ipc = window.__DESKTOP_TEST_IPC__;

async function outcome(promise) {
  try {
    const value = await promise;
    return { ok: true, value: value instanceof ArrayBuffer ? Array.from(new Uint8Array(value)) : value };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}

(async () => {
  const results = {};
  results.picked = await outcome(ipc.invoke("pick_document_file", { extensions: ["PDF", ".txt"] }));
  if (results.picked.ok) {
    results.read = await outcome(ipc.invoke("read_document_file", { path: results.picked.value }));
  }
  results.savePath = await outcome(ipc.invoke("pick_export_path", { filename: "C:\\exports\\report?.pdf" }));
  if (results.savePath.ok) {
    results.written = await outcome(
      ipc.invoke("write_export_file", { path: results.savePath.value, contentsBase64: btoa("exported text") }),
    );
  }
  results.confirmed = await outcome(ipc.invoke("show_confirmation", { message: "Leave the detection run?" }));
  // 2 MiB, the clipboard's limit: a body the host parses off its main loop.
  results.copied = await outcome(ipc.invoke("write_clipboard_text", { text: "\u00e4".repeat(1048576) }));
  await ipc.invoke("report", { results });
})();
