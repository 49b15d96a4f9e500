/** An event-stream answer whose body the test writes piece by piece. */
export function controlledStream(status = 200) {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({
    start(c) {
      controller = c;
    },
  });
  const encoder = new TextEncoder();
  return {
    response: new Response(body, { status, headers: { "Content-Type": "text/event-stream" } }),
    write(text: string) {
      controller.enqueue(encoder.encode(text));
    },
    writeBytes(bytes: Uint8Array) {
      controller.enqueue(bytes);
    },
    end() {
      controller.close();
    },
    fail(error: Error) {
      controller.error(error);
    },
  };
}

/** One event-stream frame. */
export function frame(event: string, data: unknown): string {
  return `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
}
