/** One event of a Server-Sent Events stream: its name and its data lines joined with LF. */
export interface SseFrame {
  event: string;
  data: string;
}

const BLANK_LINE = "\n\n";

/**
 * Parses complete frames (text whose frames are separated by blank lines;
 * lines end with LF or CRLF). A frame without data lines is no event.
 */
export function parseSseFrames(text: string): SseFrame[] {
  const frames: SseFrame[] = [];
  for (const rawPart of text.replace(/\r\n/g, "\n").split(BLANK_LINE)) {
    const part = rawPart.trim();
    if (part === "") continue;
    let event = "message";
    const data: string[] = [];
    for (const line of part.split("\n")) {
      if (line.startsWith("event:")) event = line.slice("event:".length).trim();
      else if (line.startsWith("data:")) data.push(line.slice("data:".length).replace(/^[ \t]+/, ""));
    }
    if (data.length > 0) frames.push({ event, data: data.join("\n") });
  }
  return frames;
}

/**
 * Collects decoded chunks and hands out the frames that are complete. Only
 * text up to the last blank line is parsed; the rest waits for more.
 */
export class SseFrameBuffer {
  private pending = "";
  /**
   * A chunk that ends between the CR and the LF of a line end keeps its CR
   * back: normalised alone it would stay a stray CR before the next chunk's
   * LF, and "\r\n\r" + "\n" would not read as a blank line, so the frame it
   * ends would wait for the next event, or be lost with the stream's end.
   */
  private heldCr = false;

  push(chunk: string): SseFrame[] {
    let text = this.heldCr ? `\r${chunk}` : chunk;
    this.heldCr = text.endsWith("\r");
    if (this.heldCr) text = text.slice(0, -1);
    text = text.replace(/\r\n/g, "\n");
    if (text === "") return [];

    // Only the new text (and the LF just before it) can complete a blank
    // line, so a long frame arriving in small chunks is not rescanned.
    const searchFrom = Math.max(0, this.pending.length - 1);
    this.pending += text;
    if (this.pending.indexOf(BLANK_LINE, searchFrom) < 0) return [];

    const cut = this.pending.lastIndexOf(BLANK_LINE) + BLANK_LINE.length;
    const complete = this.pending.slice(0, cut);
    this.pending = this.pending.slice(cut);
    return parseSseFrames(complete);
  }
}

// A large chunk (a burst the backend sent while the page was busy) is decoded
// and parsed a piece at a time, so that a consumer pausing between frames
// never waits behind the parsing of the whole burst.
const PIECE_BYTES = 64 * 1024;

/**
 * Reads an event-stream body to its end and yields each complete frame in
 * order; the consumer may await between frames, and reading waits for it. An
 * unterminated last frame is dropped. Decoding is UTF-8, a character split
 * across chunks included.
 */
export async function* readSseFrames(body: ReadableStream<Uint8Array>): AsyncGenerator<SseFrame> {
  const reader = body.getReader();
  const decoder = new TextDecoder("utf-8");
  const buffer = new SseFrameBuffer();
  let ended = false;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      for (let at = 0; at < value.length; at += PIECE_BYTES) {
        yield* buffer.push(decoder.decode(value.subarray(at, at + PIECE_BYTES), { stream: true }));
      }
    }
    ended = true;
    yield* buffer.push(decoder.decode());
  } finally {
    // A consumer that stops early closes the connection instead of leaving it open.
    if (!ended) await reader.cancel().catch(() => {});
    reader.releaseLock();
  }
}
