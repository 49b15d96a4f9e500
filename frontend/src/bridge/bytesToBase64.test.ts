// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { BASE64_CHUNK_BYTES, bytesToBase64 } from "./saveBridge";

vi.mock("sonner", () => ({ toast: {} }));

afterEach(() => {
  vi.restoreAllMocks();
});

describe("bytesToBase64 in chunks", () => {
  it("never converts more than one chunk of bytes at a time", () => {
    const convert = String.fromCharCode;
    const sizes: number[] = [];
    vi.spyOn(String, "fromCharCode").mockImplementation(function (...codes: number[]) {
      sizes.push(codes.length);
      return convert(...codes);
    });
    const bytes = Uint8Array.from({ length: 3 * BASE64_CHUNK_BYTES + 5 }, (_, i) => i % 256);
    const text = bytesToBase64(bytes);
    vi.restoreAllMocks();
    expect(sizes).toEqual([BASE64_CHUNK_BYTES, BASE64_CHUNK_BYTES, BASE64_CHUNK_BYTES, 5]);
    expect(text).toBe(Buffer.from(bytes).toString("base64"));
  });

  it("encodes an export of 50 MiB", { timeout: 60_000 }, () => {
    const length = 50 * 1024 * 1024;
    const bytes = new Uint8Array(length);
    for (let i = 0; i < length; i += 4093) bytes[i] = i % 251;
    bytes[length - 1] = 255;
    const text = bytesToBase64(bytes);
    expect(text.length).toBe(Math.ceil(length / 3) * 4);
    expect(text === Buffer.from(bytes).toString("base64")).toBe(true);
  });
});
