/** One event in the stream's framing: its name line, one data line and the blank line. */
export function sseEvent(name: string, data: unknown): string {
  return `event: ${name}\ndata: ${typeof data === "string" ? data : JSON.stringify(data)}\n\n`;
}

/**
 * An event-stream answer whose body the test writes piece by piece. Like a
 * real fetch body it fails with an AbortError once the request's signal
 * fires.
 */
export function eventStreamResponse(signal?: AbortSignal | null) {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const encoder = new TextEncoder();
  const body = new ReadableStream<Uint8Array>({
    start(c) {
      controller = c;
    },
  });
  const onAbort = () => controller.error(new DOMException("This operation was aborted", "AbortError"));
  signal?.addEventListener("abort", onAbort, { once: true });
  return {
    response: new Response(body, { status: 200, headers: { "Content-Type": "text/event-stream" } }),
    /** Writes text, or raw bytes split anywhere. */
    write(chunk: string | Uint8Array) {
      controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk);
    },
    close() {
      signal?.removeEventListener("abort", onAbort);
      controller.close();
    },
    fail(error: Error) {
      controller.error(error);
    },
  };
}

/** A promise with its resolution in the test's hands. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
