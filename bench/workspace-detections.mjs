#!/usr/bin/env node
// Speed of the detection workspace on large documents, measured on the real
// stores and stream reader (loaded through Vite, as the page loads them):
//
//   1. merging one batch of 2,000 streamed findings into 10,000 held ones
//      (the overlap rule), target under 20 ms;
//   2. a detection run streaming 200 batches of 50 findings, read, checked and
//      applied, whether the stream arrives in one burst or in network-sized
//      chunks: no task may hold the event loop for more than 50 ms while the
//      stream is read. The completion's fetch of the definitive list (10,000
//      findings, one JSON text parsed by the platform) is shown beside it.
//
//   node bench/workspace-detections.mjs
//
// Exits with 1 when a target is missed. Single measurements are at the mercy
// of the machine's other work, so targets are judged on the median of
// several rounds; the worst round is printed too.
import { performance } from "node:perf_hooks";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const frontend = resolve(dirname(fileURLToPath(import.meta.url)), "..", "frontend");
const { runnerImport } = await import(resolve(frontend, "node_modules/vite/dist/node/index.js"));

const { module: workspace } = await runnerImport(resolve(frontend, "../bench/workspace-modules.ts"), {
  root: frontend,
  configFile: false,
  logLevel: "error",
});
const { useDetectionStore, useDocumentStore, startDetection } = workspace;

const MERGE_TARGET_MS = 20;
const TASK_TARGET_MS = 50;
let failed = false;

// Findings arrive as parsed JSON, and are built the same way here.
function finding(start, length, id) {
  return JSON.parse(JSON.stringify({
    ...(id === undefined ? {} : { id, status: "pending", cluster_id: null, rule_id: null, metadata_json: null }),
    start,
    end: start + length,
    text: "x".repeat(length),
    pii_type: "PERSON",
    confidence: 0.9,
    source: "ner",
  }));
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// 1. One batch into a large held list. Held findings sit every 20 characters;
// half of the new ones fall onto a held finding, half between them.
{
  const held = Array.from({ length: 10_000 }, (_, i) => finding(i * 20, 8, `b${i}`));
  const batch = Array.from({ length: 2_000 }, (_, i) => finding(i * 100 + (i % 2 === 0 ? 2 : 10), 6));
  const store = useDetectionStore.getState();
  const cold = [];
  const warm = [];
  for (let round = 0; round < 30; round++) {
    store._replaceDetections(held);
    let t0 = performance.now();
    // The first batch after a replaced list builds the overlap index.
    store._addDetections("ner", batch);
    cold.push(performance.now() - t0);
    // A later batch extends the index the previous batch left.
    const shifted = batch.map((f) => ({ ...f, start: f.start + 200_001, end: f.end + 200_001 }));
    t0 = performance.now();
    store._addDetections("slm", shifted);
    warm.push(performance.now() - t0);
  }
  const kept = useDetectionStore.getState().detections.length - 10_000;
  const worst = (times) => Math.max(...times.slice(5)).toFixed(2);
  console.log(`merge 2,000 into 10,000 held (${kept} kept over two batches)`);
  console.log(`  first batch after a new list: median ${median(cold).toFixed(2)} ms, worst ${worst(cold)} ms`);
  console.log(`  batch extending the index:    median ${median(warm).toFixed(2)} ms, worst ${worst(warm)} ms`);
  if (median(cold) > MERGE_TARGET_MS) {
    console.log(`  FAIL: over the ${MERGE_TARGET_MS} ms target`);
    failed = true;
  }
}

// 2. A whole run through the stream reader and the acceptance rules.
const DOC = "bench-document";
const BATCHES = 200;
const PER_BATCH = 50;
const ROUNDS = 7;

function streamText() {
  let sequence = 0;
  const event = (name, data) =>
    `event: ${name}\r\ndata: ${JSON.stringify({ document_id: DOC, run_id: "bench", sequence: ++sequence, ...data })}\r\n\r\n`;
  let text = event("stage_start", { stage: "patterns", message_key: "patterns_start" });
  for (let b = 0; b < BATCHES; b++) {
    const detections = Array.from({ length: PER_BATCH }, (_, i) => finding((b * PER_BATCH + i) * 30, 12));
    text += event("detections_batch", { stage: b < 100 ? "patterns" : "ner", detections });
    if (b % 20 === 0) text += event("stage_progress", { stage: "ner", message_key: "slm_progress", done: b, total: BATCHES });
  }
  text += event("complete", { total_detections: BATCHES * PER_BATCH, duration_ms: 1 });
  return new TextEncoder().encode(text);
}

function bodyOf(bytes, chunkSize) {
  let offset = 0;
  return new ReadableStream({
    pull(controller) {
      if (offset >= bytes.length) return controller.close();
      controller.enqueue(bytes.slice(offset, offset + chunkSize));
      offset += chunkSize;
    },
  });
}

// The backend's definitive list, as text on the wire.
const definitive = JSON.stringify(Array.from({ length: BATCHES * PER_BATCH }, (_, i) => finding(i * 30, 12, `b${i}`)));

async function timedRun(bytes, chunkSize) {
  globalThis.fetch = async (url) => {
    const path = String(url);
    if (path.endsWith("/detect")) return new Response(bodyOf(bytes, chunkSize));
    if (path.endsWith("/detections")) return new Response(definitive);
    return Response.json({ id: DOC, status: "detected" });
  };
  useDocumentStore.setState({ id: DOC, status: "loaded" });

  // The longest stretch between two turns of the event loop is the longest
  // task. A stretch that ends after the run has completed belongs to the
  // completion (fetching and parsing the backend's definitive list), which
  // is told apart from the stream's own reading and applying.
  let streaming = 0;
  let completion = 0;
  let last = performance.now();
  let probing = true;
  const probe = () => {
    const now = performance.now();
    if (useDetectionStore.getState().stage === "complete") completion = Math.max(completion, now - last);
    else streaming = Math.max(streaming, now - last);
    last = now;
    if (probing) setImmediate(probe);
  };
  setImmediate(probe);

  const t0 = performance.now();
  const outcome = await startDetection(DOC);
  const total = performance.now() - t0;
  probing = false;
  const count = useDetectionStore.getState().detections.length;
  return { outcome, total, streaming, completion, count };
}

{
  const bytes = streamText();
  console.log(`run of ${BATCHES} batches x ${PER_BATCH} findings (${(bytes.length / 1024 / 1024).toFixed(1)} MiB)`);
  for (const [label, chunkSize] of [
    ["in one burst", bytes.length],
    ["in 64 KiB chunks", 64 * 1024],
    ["in 1 KiB chunks", 1024],
  ]) {
    await timedRun(bytes, chunkSize); // warm-up
    const runs = [];
    for (let round = 0; round < ROUNDS; round++) runs.push(await timedRun(bytes, chunkSize));
    const longest = median(runs.map((r) => r.streaming));
    const worst = Math.max(...runs.map((r) => r.streaming));
    console.log(
      `  ${label.padEnd(17)} ${median(runs.map((r) => r.total)).toFixed(0)} ms in all; longest task while streaming ` +
        `${longest.toFixed(1)} ms (worst ${worst.toFixed(1)}), in the completion ${median(runs.map((r) => r.completion)).toFixed(1)} ms`,
    );
    if (runs.some((r) => r.outcome !== "complete" || r.count !== BATCHES * PER_BATCH)) {
      console.log("  FAIL: a run did not complete with every finding");
      failed = true;
    }
    if (longest > TASK_TARGET_MS) {
      console.log(`  FAIL: a task took over ${TASK_TARGET_MS} ms`);
      failed = true;
    }
  }
}

process.exit(failed ? 1 : 0);
