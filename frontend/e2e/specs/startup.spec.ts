import { expect, test } from "../fixtures/test";
import { refusal } from "../fixtures/fakeHost";
import { pausePageTime } from "../fixtures/pageTime";

test.describe("start-up", () => {
  test("goes straight to the application, with the backend identity inside the host", async ({ app, backend }) => {
    await app.openReady();
    // With a host, the stand-in demands the identity: answered requests prove the headers.
    await expect.poll(() => backend.answered("GET", "/api/settings").map((r) => r.status)).toEqual([200]);
    await expect.poll(() => backend.answered("GET", "/api/projects").map((r) => r.status)).toEqual([200]);
    if (app.inHost) {
      expect(app.fakeHost.sequence().slice(0, 3).sort()).toEqual(["frontend_booted", "get_api_token", "get_launch_identity"]);
      expect(app.fakeHost.calls("is_backend_ready")).toHaveLength(1);
    }
    await expect(app.startup.root).toHaveCount(0);
  });

  test.describe("inside the host", () => {
    test.skip(({ setting }) => setting !== "host", "the start-up screen belongs to the host");

    test.beforeEach(async ({ app }) => {
      await app.answerHealthWithBootPage();
    });

    test("waits on the start-up screen and adds the hint after 45 s, then starts on backend-ready", async ({ app, page }) => {
      app.fakeHost.on("is_backend_ready", false);
      // Page time stands still unless the test moves it.
      const start = new Date("2026-01-05T09:00:00Z");
      await page.clock.install({ time: start });
      await pausePageTime(page);
      await app.open();
      await app.startup.expectStarting({ stillStartingHint: false });
      await page.clock.fastForward(44_000);
      await app.startup.expectStarting({ stillStartingHint: false });
      await page.clock.fastForward(1_000);
      await app.startup.expectStarting({ stillStartingHint: true });
      await app.fakeHost.emit("backend-ready", app.backend.port);
      await app.frame.expectShown();
    });

    test("shows the engine hint when the backend failed to load its engines, and Retry restarts", async ({ app }) => {
      app.fakeHost.on("is_backend_ready", false);
      await app.open();
      await app.startup.expectStarting({ stillStartingHint: false });
      app.fakeHost.on("get_backend_failure", "engine_import");
      await app.fakeHost.emit("backend-failed");
      await app.startup.expectFailed("startup.engineImportHint");
      await app.startup.retry();
      await expect.poll(() => app.fakeHost.calls("restart_application")).toHaveLength(1);
    });

    test("finds the self-check time-out at start", async ({ app }) => {
      app.fakeHost.on("get_backend_failure", "engine_import_timeout");
      await app.open();
      await app.startup.expectFailed("startup.engineImportTimeoutHint");
      await expect(app.startup.openLogsButton()).toBeVisible();
    });

    test("reloads from Retry where the host refuses the restart", async ({ app }) => {
      app.fakeHost.on("is_backend_ready", refusal("unmanaged webview origin"));
      app.fakeHost.on("restart_application", refusal("unmanaged webview origin"));
      await app.open();
      await app.startup.expectFailed("startup.failedHint");
      app.fakeHost.on("is_backend_ready", true);
      await app.reloadBy(() => app.startup.retry());
      await app.frame.expectShown();
    });

    test("replaces the running application with the died screen", async ({ app }) => {
      await app.openReady();
      await app.fakeHost.emit("backend-died");
      await app.startup.expectDied();
      await expect(app.frame.tab("anonymize")).toHaveCount(0);
      await app.startup.openLogsButton().click();
      await app.startup.contactSupport();
      await app.startup.restart();
      await expect.poll(() => app.fakeHost.sequence().slice(-3)).toEqual([
        "open_logs_directory",
        "open_external_url",
        "restart_application",
      ]);
      expect(app.fakeHost.calls("open_external_url")[0]!.args).toEqual({ url: "mailto:support@tavrin.app" });
    });
  });
});
