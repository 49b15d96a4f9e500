// Times the document read and the export write through the command bridge,
// the same 50 MiB through a bare custom scheme in both directions, and the
// bridge's own binary answer without any checks; the host prints the report.
const ipc = window.__BENCH_IPC__;
const ROUNDS = 7;

async function time(call) {
  const start = performance.now();
  const value = await call();
  return { ms: performance.now() - start, value };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function expectSize(what, byteLength, size) {
  if (byteLength !== size) throw new Error(`${what}: ${byteLength} bytes`);
}

// 50 MiB of bytes, and the same as standard base64, built once outside the
// timing.
function payloadOf(size) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 31) & 0xff;
  let text = "";
  const chunk = 0x8000;
  for (let i = 0; i < size; i += chunk) text += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
  return { bytes, base64: btoa(text) };
}

(async () => {
  const setup = await ipc.invoke("bench_setup", {});
  const kinds = ["read", "raw", "bareDown", "write", "bareUp"];
  const results = Object.fromEntries(kinds.map((kind) => [kind, []]));
  const down = {
    read: () => ipc.invoke("read_document_file", { path: setup.documentPath }),
    raw: () => ipc.invoke("bench_raw_bytes", {}),
    bareDown: async () => (await fetch(`${setup.bareOrigin}/down`)).arrayBuffer(),
  };
  try {
    for (const [kind, call] of Object.entries(down)) {
      console.log(`warming up ${kind}`);
      await call(); // one warm-up each
    }
    for (let i = 0; i < ROUNDS; i += 1) {
      for (const [kind, call] of Object.entries(down)) {
        const round = await time(call);
        expectSize(kind, round.value.byteLength, setup.size);
        results[kind].push(round.ms);
        console.log(`${kind} ${round.ms.toFixed(0)} ms`);
      }
    }
    const payload = payloadOf(setup.size);
    const up = {
      write: async () => {
        await ipc.invoke("bench_approve", { path: setup.exportPath });
        const round = await time(() =>
          ipc.invoke("write_export_file", { path: setup.exportPath, contentsBase64: payload.base64 }),
        );
        return round.ms;
      },
      bareUp: async () => {
        const round = await time(async () =>
          (await fetch(`${setup.bareOrigin}/up`, { method: "POST", body: payload.bytes })).text(),
        );
        expectSize("bareUp", Number(round.value), setup.size);
        return round.ms;
      },
    };
    for (let i = 0; i < ROUNDS; i += 1) {
      for (const [kind, call] of Object.entries(up)) {
        results[kind].push(await call());
        console.log(`${kind} ${results[kind].at(-1).toFixed(0)} ms`);
      }
    }
    results.medians = Object.fromEntries(kinds.map((kind) => [kind, median(results[kind])]));
  } catch (e) {
    results.error = e instanceof Error ? e.message : String(e);
  }
  await ipc.invoke("bench_report", { results });
})();
