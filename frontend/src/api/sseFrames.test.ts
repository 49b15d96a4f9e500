// @vitest-environment node
import { parseSseFrames, readSseFrames, SseFrameBuffer, type SseFrame } from "./sseFrames";

function streamOf(chunks: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(chunk);
      controller.close();
    },
  });
}

async function readAll(chunks: Uint8Array[]): Promise<SseFrame[]> {
  const frames: SseFrame[] = [];
  for await (const frame of readSseFrames(streamOf(chunks))) frames.push(frame);
  return frames;
}

const bytes = (text: string) => new TextEncoder().encode(text);

describe("parseSseFrames", () => {
  it.each<[string, string, SseFrame[]]>([
    ["named event", "event: stage_start\ndata: {}\n\n", [{ event: "stage_start", data: "{}" }]],
    ["no event line", "data: x\n\n", [{ event: "message", data: "x" }]],
    ["blanks around the name", "event: \t complete \ndata: x", [{ event: "complete", data: "x" }]],
    ["last event line counts", "event: a\nevent: b\ndata: x", [{ event: "b", data: "x" }]],
    ["data lines joined with LF", "data: a\ndata:b\ndata:\t c", [{ event: "message", data: "a\nb\nc" }]],
    ["empty data line kept", "data: a\ndata:\ndata: b", [{ event: "message", data: "a\n\nb" }]],
    ["comments, id and retry ignored", ": ping\nid: 7\nretry: 10\ndata: x", [{ event: "message", data: "x" }]],
    ["frame without data ignored", "event: stage_start\n: only a comment\n\ndata: y", [{ event: "message", data: "y" }]],
    ["CRLF line ends", "event: a\r\ndata: 1\r\n\r\nevent: b\r\ndata: 2\r\n\r\n", [
      { event: "a", data: "1" },
      { event: "b", data: "2" },
    ]],
    ["empty parts skipped", "\n\n\n\ndata: 1\n\n\n\n\ndata: 2\n\n", [
      { event: "message", data: "1" },
      { event: "message", data: "2" },
    ]],
    ["a field name must be at the line's start", "event: a\n data: x\n\n", []],
  ])("%s", (_name, text, frames) => {
    expect(parseSseFrames(text)).toEqual(frames);
  });
});

describe("SseFrameBuffer", () => {
  it("returns frames only up to the last blank line and keeps the rest", () => {
    const buffer = new SseFrameBuffer();
    expect(buffer.push("data: 1\n\ndata: 2")).toEqual([{ event: "message", data: "1" }]);
    expect(buffer.push("\n")).toEqual([]);
    expect(buffer.push("\ndata: 3\n")).toEqual([{ event: "message", data: "2" }]);
  });

  it("ends a frame whose CRLF blank line is split after its second CR", () => {
    // Replacing CRLF in each chunk alone leaves "data: 1\n\r" + "\n": no
    // blank line, so the stream's last event would be lost.
    const buffer = new SseFrameBuffer();
    expect([...buffer.push("data: 1\r\n\r"), ...buffer.push("\n")]).toEqual([{ event: "message", data: "1" }]);
  });

  it("finds a blank line that straddles two chunks", () => {
    const buffer = new SseFrameBuffer();
    expect(buffer.push("data: 1\n")).toEqual([]);
    expect(buffer.push("\n")).toEqual([{ event: "message", data: "1" }]);
  });
});

describe("readSseFrames", () => {
  // CRLF line ends, a two-byte "ß", a three-byte "€" and a four-byte emoji.
  const STREAM =
    'event: stage_start\r\ndata: {"message":"Straße €"}\r\n\r\n' +
    'event: detections_batch\r\ndata: {"text":"😀 ß"}\r\n\r\n' +
    "data: plain\n\n" +
    'event: complete\r\ndata: {}\r\n\r\n';
  const EXPECTED: SseFrame[] = [
    { event: "stage_start", data: '{"message":"Straße €"}' },
    { event: "detections_batch", data: '{"text":"😀 ß"}' },
    { event: "message", data: "plain" },
    { event: "complete", data: "{}" },
  ];

  it("gives the same frames wherever the bytes are split in two", async () => {
    const all = bytes(STREAM);
    for (let at = 0; at <= all.length; at++) {
      expect(await readAll([all.slice(0, at), all.slice(at)]), `split at byte ${at}`).toEqual(EXPECTED);
    }
  });

  it("gives the same frames when every byte arrives alone", async () => {
    const all = bytes(STREAM);
    expect(await readAll([...all].map((b) => Uint8Array.of(b)))).toEqual(EXPECTED);
  });

  it("reads a chunk larger than one parsing piece, a character split at the piece's end", async () => {
    // 6 header bytes and four-byte emoji put the 64 KiB mark inside an emoji.
    const long = "😀".repeat(20_000);
    const frames = await readAll([bytes(`data: ${long}\r\n\r\ndata: after\r\n\r\n`)]);
    expect(frames).toEqual([
      { event: "message", data: long },
      { event: "message", data: "after" },
    ]);
  });

  it("drops a last frame that is not followed by a blank line", async () => {
    expect(await readAll([bytes("data: 1\n\nevent: complete\ndata: 2\n")])).toEqual([{ event: "message", data: "1" }]);
    expect(await readAll([bytes("data: 1\r\n\r")])).toEqual([]);
  });

  it("cancels the body when the consumer stops early", async () => {
    let cancelled = false;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        controller.enqueue(bytes("data: x\n\n"));
      },
      cancel() {
        cancelled = true;
      },
    });
    for await (const frame of readSseFrames(body)) {
      expect(frame.data).toBe("x");
      break;
    }
    expect(cancelled).toBe(true);
  });
});
