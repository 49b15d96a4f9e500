import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

/**
 * The variable that hands the test run's private credential store to every
 * stand-in backend the tests start (as their DBUS_SESSION_BUS_ADDRESS). The
 * browsers keep the session's own bus.
 */
export const KEYRING_BUS_VARIABLE = "TAVRIN_TEST_KEYRING_BUS";

/** The private credential store's bus, as set by the run's global setup; throws when the setup did not start it. */
export function privateKeyringBus(): string {
  const address = process.env[KEYRING_BUS_VARIABLE];
  if (!address) throw new Error(`${KEYRING_BUS_VARIABLE} is not set: the test run's global setup starts the private keyring`);
  return address;
}

/**
 * Starts a D-Bus session with an unlocked GNOME Keyring of the test run's own,
 * so the stand-in backends keep their database keys without the user's keyring
 * and none of them waits on an unlock prompt; names it in KEYRING_BUS_VARIABLE
 * for the workers. Answers the teardown, which stops it (the keyring leaves
 * with its bus) and removes its folder.
 */
export async function startPrivateKeyring(): Promise<() => Promise<void>> {
  const home = mkdtempSync(join(tmpdir(), "tavrin-keyring-"));
  mkdirSync(join(home, "data"));
  const env: NodeJS.ProcessEnv = { ...process.env };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { env, stdio: ["ignore", "pipe", "ignore"] });
  const ended = new Promise((resolve) => bus.once("exit", resolve));
  const address = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: bus.stdout! });
    lines.once("line", (line) => {
      lines.close();
      resolve(line.trim());
    });
    bus.once("error", reject);
    bus.once("exit", () => reject(new Error("the private D-Bus session ended at its start")));
  });
  // The daemon creates and unlocks a "login" collection with the password it
  // reads; an empty one would make it ask instead.
  execFileSync("gnome-keyring-daemon", ["--unlock", "--components=secrets"], {
    input: "unlock",
    env: { ...env, HOME: home, XDG_DATA_HOME: join(home, "data"), DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ["pipe", "ignore", "ignore"],
  });
  process.env[KEYRING_BUS_VARIABLE] = address;
  return async () => {
    bus.kill("SIGTERM");
    await ended;
    rmSync(home, { recursive: true, force: true });
  };
}
