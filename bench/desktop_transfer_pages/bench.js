// Times the document read and the export write through the command bridge,
// and a plain binary answer of the same size without any checks; the host
// prints the report.
const ipc = window.__BENCH_IPC__;
const ROUNDS = 9;

async function time(call) {
  const start = performance.now();
  const value = await call();
  return { ms: performance.now() - start, value };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// 50 MiB of bytes as standard base64, built once outside the timing.
function base64Of(size) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 31) & 0xff;
  let text = "";
  const chunk = 0x8000;
  for (let i = 0; i < size; i += chunk) text += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
  return btoa(text);
}

(async () => {
  const setup = await ipc.invoke("bench_setup", {});
  const results = { size: setup.size, read: [], raw: [], write: [] };
  try {
    // One warm-up each.
    await ipc.invoke("read_document_file", { path: setup.documentPath });
    await ipc.invoke("bench_raw_bytes", {});
    for (let i = 0; i < ROUNDS; i += 1) {
      const read = await time(() => ipc.invoke("read_document_file", { path: setup.documentPath }));
      if (read.value.byteLength !== setup.size) throw new Error(`read ${read.value.byteLength} bytes`);
      results.read.push(read.ms);
      const raw = await time(() => ipc.invoke("bench_raw_bytes", {}));
      if (raw.value.byteLength !== setup.size) throw new Error(`raw ${raw.value.byteLength} bytes`);
      results.raw.push(raw.ms);
    }
    const payload = base64Of(setup.size);
    for (let i = 0; i < ROUNDS; i += 1) {
      await ipc.invoke("bench_approve", { path: setup.exportPath });
      const write = await time(() =>
        ipc.invoke("write_export_file", { path: setup.exportPath, contentsBase64: payload }),
      );
      results.write.push(write.ms);
    }
    results.medians = { read: median(results.read), raw: median(results.raw), write: median(results.write) };
  } catch (e) {
    results.error = e instanceof Error ? e.message : String(e);
  }
  await ipc.invoke("bench_report", { results });
})();
