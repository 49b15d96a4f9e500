// A credential store of the test process's own for the stand-in backends it
// starts (the stand-in keeps its database key and the proof of its
// processing log there): a D-Bus session with an unlocked GNOME Keyring in a
// temporary home. No stand-in reaches the user's keyring, and none waits on
// a password prompt that nobody answers, as a keyring that the session's bus
// starts on demand would.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import type { Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const START_TEST_KEYRING = fileURLToPath(new URL("../../../scripts/start-test-keyring", import.meta.url));

let started: Promise<string> | null = null;

/** The bus address of this process's private keyring, started on first use. */
export function privateKeyringBus(): Promise<string> {
  started ??= startKeyring();
  return started;
}

async function startKeyring(): Promise<string> {
  const home = mkdtempSync(join(tmpdir(), "tavrin-keyring-"));
  mkdirSync(join(home, "data"));
  // setpriv ties the bus to this process: whenever and however it ends, the
  // bus ends, and the keyring daemon leaves with its bus.
  const bus = spawn("setpriv", ["--pdeathsig", "TERM", "dbus-daemon", "--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await firstLine(bus);
  // An unlocked "login" collection, and a daemon that answers once this
  // returns (see the script).
  execFileSync(START_TEST_KEYRING, [], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, HOME: home, XDG_DATA_HOME: join(home, "data") },
    stdio: ["ignore", "ignore", "inherit"],
  });
  bus.unref();
  process.once("exit", () => {
    bus.kill();
    rmSync(home, { recursive: true, force: true });
  });
  // Vitest ends its worker processes with SIGTERM, which would end this one
  // without "exit" and leave the home behind.
  process.once("SIGTERM", () => process.exit(143));
  return address;
}

function firstLine(child: ChildProcess): Promise<string> {
  return new Promise((resolve, reject) => {
    let buffered = "";
    child.once("error", reject);
    child.once("exit", () => reject(new Error("the private D-Bus session ended before it gave its address")));
    child.stdout!.on("data", (chunk: Buffer) => {
      buffered += chunk.toString("utf8");
      const end = buffered.indexOf("\n");
      if (end < 0) return;
      child.removeAllListeners("exit");
      // Read on (the bus must never find its output closed) without keeping
      // this process alive.
      (child.stdout as Socket).unref();
      resolve(buffered.slice(0, end).trim());
    });
  });
}
