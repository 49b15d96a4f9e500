// Times a small command's round trip through the command bridge against a
// bare WebKit script-message reply, and an event from the host through the
// framework against a bare script; the host prints the report.
const ipc = window.__BENCH_IPC__;
const bare = () => window.webkit.messageHandlers.benchBare;
// The page's clock is coarse (WebKit rounds it to a millisecond), so each
// sample is the mean of a batch of calls made one after the other; a batch of
// 100 makes the figures move in steps of 10 µs, a small part of a call.
const BATCH = 100;
const WARMUP = 10;
const SAMPLES = 100;

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mean = values.reduce((sum, v) => sum + v, 0) / values.length;
  return {
    median: sorted[Math.floor(sorted.length / 2)],
    mean,
    p90: sorted[Math.floor(sorted.length * 0.9)],
  };
}

// The mean time of one call of `call`, over a batch.
async function perCall(call) {
  const start = performance.now();
  for (let i = 0; i < BATCH; i += 1) await call(i);
  return (performance.now() - start) / BATCH;
}

// Both kinds alternate batch by batch, so that a slow stretch of the machine
// weighs on both.
async function compare(ours, reference) {
  const a = [];
  const b = [];
  for (let i = 0; i < WARMUP + SAMPLES; i += 1) {
    const x = await perCall(ours);
    const y = await perCall(reference);
    if (i >= WARMUP) {
      a.push(x);
      b.push(y);
    }
  }
  return { ours: stats(a), bare: stats(b) };
}

function roundTrips() {
  return compare(
    () => ipc.invoke("is_backend_ready", {}),
    () => bare().postMessage({ kind: "echo" }),
  );
}

let waiting = null;
function arrived(seq) {
  if (waiting && waiting.seq === seq) waiting.resolve(performance.now());
}
window.__bareEvent = arrived;

let nextSeq = 0;
function eventRound(kind) {
  return new Promise((resolve) => {
    const seq = nextSeq;
    nextSeq += 1;
    waiting = { seq, resolve };
    bare().postMessage({ kind, seq });
  });
}

async function events() {
  await ipc.listen("bench-event", (event) => arrived(event.payload));
  return compare(
    () => eventRound("emit-ours"),
    () => eventRound("emit-bare"),
  );
}

(async () => {
  const results = { samples: SAMPLES, batch: BATCH };
  try {
    if (!window.webkit || !window.webkit.messageHandlers.benchBare) throw new Error("no bare message handler");
    results.roundTrip = await roundTrips();
    results.event = await events();
  } catch (e) {
    results.error = e instanceof Error ? e.message : String(e);
  }
  await ipc.invoke("bench_report", { results });
})();
