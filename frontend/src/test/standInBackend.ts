import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { createBackendApi, type BackendApi } from "../api/backendApi";
import { identityHeaders, type BackendIdentity } from "../api/identity";
import { createTransport } from "../api/transport";
import { privateKeyringBus } from "./privateKeyring";

/**
 * The stand-in backend binary of the C++ build (`<build>/backend/`), or the
 * one TAVRIN_BACKEND_BINARY names.
 */
export const STAND_IN_BINARY =
  process.env.TAVRIN_BACKEND_BINARY ??
  fileURLToPath(new URL("../../../build/backend/tavrin-backend", import.meta.url));

export const standInBuilt = existsSync(STAND_IN_BINARY);

const TOKEN = "4b1d3f0e-8c2a-4e6b-9a7d-2f5c1e0b3a94";
const LAUNCH_ID = "9e8d7c6b-5a49-4382-b1a0-f9e8d7c6b5a4";

export interface StandInBackend {
  origin: string;
  /** What the host would hand the page: the identity this backend was started with. */
  identity: BackendIdentity;
  /** The typed client, with this backend's identity headers. */
  api: BackendApi;
  /** The same client without identity headers. */
  anonymousApi: BackendApi;
  /** Changes the stand-in's test switches (it runs with --test-routes). */
  setSwitches(patch: Record<string, unknown>): Promise<void>;
  /**
   * Replaces the stand-in's database key out of band, leaving its data as it
   * is: the given key text, none (null), or a new random key (no argument).
   * Answers the key now held.
   */
  replaceKey(keyBase64?: string | null): Promise<string | null>;
  stop(): Promise<void>;
}

/**
 * Starts the stand-in on a port the system chooses, with a private data
 * directory and the run's private keyring, and waits for its listener
 * handshake.
 */
export async function startStandInBackend(): Promise<StandInBackend> {
  const dataDir = mkdtempSync(join(tmpdir(), "tavrin-contract-"));
  const child = spawn(STAND_IN_BINARY, ["serve", "--host", "127.0.0.1", "--port", "0", "--test-routes"], {
    env: {
      ...process.env,
      DBUS_SESSION_BUS_ADDRESS: privateKeyringBus(),
      TAVRIN_DATA_DIR: dataDir,
      TAVRIN_API_TOKEN: TOKEN,
      TAVRIN_NATIVE_LAUNCH_ID: LAUNCH_ID,
    },
    stdio: ["ignore", "pipe", "ignore"],
  });
  const port = await handshakePort(child);
  const origin = `http://127.0.0.1:${port}`;
  const identity = { token: TOKEN, launchId: LAUNCH_ID };
  const headers = identityHeaders(identity);
  const testRoute = async (route: string, body: unknown): Promise<unknown> => {
    const response = await fetch(`${origin}${route}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...headers },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${route} refused: ${await response.text()}`);
    return response.json();
  };
  return {
    origin,
    identity,
    api: createBackendApi(createTransport({ origin, authHeaders: () => headers })),
    anonymousApi: createBackendApi(createTransport({ origin, authHeaders: () => ({}) })),
    async setSwitches(patch) {
      await testRoute("/__test/switches", patch);
    },
    async replaceKey(keyBase64) {
      const body = keyBase64 === undefined ? {} : { key_base64: keyBase64 };
      return ((await testRoute("/__test/key", body)) as { key_base64: string | null }).key_base64;
    },
    async stop() {
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await exited;
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** The port of the stand-in's listener handshake, its first line of output. */
export function handshakePort(child: ChildProcess): Promise<number> {
  return new Promise((resolve, reject) => {
    let buffered = "";
    const timer = setTimeout(() => fail(new Error("no handshake from the stand-in backend")), 10_000);
    const fail = (error: Error) => {
      clearTimeout(timer);
      child.kill("SIGKILL");
      reject(error);
    };
    child.once("exit", () => fail(new Error("the stand-in backend ended before its handshake")));
    child.stdout?.on("data", (chunk: Buffer) => {
      buffered += chunk.toString("utf8");
      const line = buffered.split("\n")[0];
      if (line === undefined || !buffered.includes("\n")) return;
      const match = /^TAVRIN_SIDECAR_BOUND (\{.*\})$/.exec(line);
      if (!match?.[1]) return fail(new Error(`unexpected first line: ${line}`));
      clearTimeout(timer);
      child.removeAllListeners("exit");
      resolve((JSON.parse(match[1]) as { port: number }).port);
    });
  });
}

export interface StreamEvent {
  event: string;
  data: Record<string, unknown>;
}

/** The events of a whole event-stream body (a frame without its blank line is dropped). */
export async function readEventStream(response: Response): Promise<StreamEvent[]> {
  const text = (await response.text()).replace(/\r\n/g, "\n");
  const frames = text.split("\n\n");
  frames.pop();
  return frames.map((frame) => {
    let event = "message";
    let data = "";
    for (const line of frame.split("\n")) {
      if (line.startsWith("event:")) event = line.slice(6).trim();
      if (line.startsWith("data:")) data = line.slice(5).trim();
    }
    return { event, data: JSON.parse(data) as Record<string, unknown> };
  });
}
