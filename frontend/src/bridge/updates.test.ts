import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, refuse, type FakeHost } from "../test/fakeHost";

let host: FakeHost | null = null;

beforeEach(() => {
  // The version is cached per page life, so every test loads the module afresh.
  vi.resetModules();
});

afterEach(() => {
  host?.remove();
  host = null;
});

const load = () => import("./updates");

describe("getAppVersion", () => {
  it("falls back to the version the host is built with", async () => {
    // The host's build names the version once, for its own config and every report.
    const build = readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../CMakeLists.txt"), "utf8");
    const { FALLBACK_VERSION } = await load();
    expect(build).toMatch(new RegExp(`project\\(tavrin VERSION ${FALLBACK_VERSION.replaceAll(".", "\\.")} `));
  });

  it("asks the host once per page life", async () => {
    host = installFakeHost({ "plugin:app|version": "2.3.4" });
    const { getAppVersion } = await load();
    await expect(getAppVersion()).resolves.toBe("2.3.4");
    await expect(getAppVersion()).resolves.toBe("2.3.4");
    expect(host.commands()).toEqual(["plugin:app|version"]);
  });

  it("answers the configured version outside the host or when the host fails", async () => {
    const outside = await load();
    await expect(outside.getAppVersion()).resolves.toBe("1.0.8");
    vi.resetModules();
    host = installFakeHost({ "plugin:app|version": refuse("no") });
    const failing = await load();
    await expect(failing.getAppVersion()).resolves.toBe("1.0.8");
  });
});

describe("update checks", () => {
  it("answer null outside the host without a call", async () => {
    const { checkForUpdate, checkNativeUpdate } = await load();
    await expect(checkNativeUpdate("de")).resolves.toBeNull();
    await expect(checkForUpdate("de")).resolves.toBeNull();
  });

  it("pass the language; the native check's failure reaches the caller", async () => {
    host = installFakeHost({
      check_native_update: refuse("invalid TAVRIN_UPDATER_URL: relative URL without a base"),
      check_for_update: { version: "9.0.0", url: "https://evil.example/x", notes: "n" },
    });
    const { checkForUpdate, checkNativeUpdate } = await load();
    await expect(checkNativeUpdate("de")).rejects.toMatch(/invalid TAVRIN_UPDATER_URL/);
    await expect(checkForUpdate("de")).resolves.toEqual({ version: "9.0.0", url: "https://tavrin.app/#download", notes: "n" });
    expect(host.calls).toEqual([
      { command: "check_native_update", args: { language: "de" } },
      { command: "check_for_update", args: { language: "de" } },
    ]);
  });

  it("keeps an approved download address and treats failures and empty answers as null", async () => {
    host = installFakeHost({ check_native_update: undefined, check_for_update: { version: "9", url: "https://download.tavrin.app/t.deb" } });
    const { checkForUpdate, checkNativeUpdate } = await load();
    await expect(checkNativeUpdate()).resolves.toBeNull();
    await expect(checkForUpdate()).resolves.toMatchObject({ url: "https://download.tavrin.app/t.deb" });
    host.answer("check_for_update", refuse("boom"));
    await expect(checkForUpdate()).resolves.toBeNull();
    host.answer("check_for_update", null);
    await expect(checkForUpdate()).resolves.toBeNull();
  });
});

describe("installNativeUpdate", () => {
  it("reports progress while the installation runs and unsubscribes after it, also on failure", async () => {
    host = installFakeHost();
    const fake = host;
    let finish: (ok: boolean) => void = () => {};
    fake.answer(
      "install_native_update",
      () => new Promise((resolve, reject) => (finish = (ok) => (ok ? resolve(null) : reject("Download request failed with status: 404")))),
    );
    const { installNativeUpdate } = await load();
    const progress: Array<[number, number | null]> = [];
    const running = installNativeUpdate((downloaded, total) => progress.push([downloaded, total]));
    await vi.waitFor(() => expect(fake.commands()).toContain("install_native_update"));
    fake.emit("update-download-progress", { downloaded: 1_048_576, total: 4_194_304 });
    fake.emit("update-download-progress", { downloaded: 2_097_152, total: null });
    finish(true);
    await running;
    fake.emit("update-download-progress", { downloaded: 3, total: 3 });
    expect(progress).toEqual([
      [1_048_576, 4_194_304],
      [2_097_152, null],
    ]);
    expect(fake.listening()).toEqual([]);

    const failing = installNativeUpdate(() => {});
    await vi.waitFor(() => expect(fake.commands().filter((c) => c === "install_native_update")).toHaveLength(2));
    expect(fake.listening()).toEqual(["update-download-progress"]);
    finish(false);
    await expect(failing).rejects.toBe("Download request failed with status: 404");
    expect(fake.listening()).toEqual([]);
  });
});
