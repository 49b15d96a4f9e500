import { expect, test } from "../fixtures/test";
import { DataSecurity } from "../pages/DataSecurity";

const LETTER = "Dear Anna Schmidt,\nplease call +49 30 1234567.";

/** A reloaded page loads the whole application again; give it room on a busy machine. */
const PAGE_LOAD = { timeout: 30_000 };

test.describe("data safety", () => {
  // Each journey walks several screens and loads the page twice.
  test.describe.configure({ timeout: 120_000 });

  test("from a fresh install: back up the key, lose it, see the data locked, restore it through the guide", async ({
    app,
    backend,
    page,
  }) => {
    await app.openReady();
    await app.workspace.start.dropFile("letter.txt", LETTER, "text/plain");
    await expect(app.workspace.documents.row("letter.txt")).toBeVisible();

    const security = new DataSecurity(app);
    await security.open();
    await expect(security.banner).toHaveCount(0);
    const saved = await security.backUpKey();
    const { key_base64 } = await backend.api<{ key_base64: string }>("GET", "/api/security/key");
    expect(saved).toBe(key_base64);
    // The flag is stored without the backup waiting for it.
    await expect.poll(async () => (await backend.settings()).key_backup_done).toBe("true");

    // The credential store loses the key: the backend holds another one, the data is unchanged.
    // The wrong key tried first is one it held for a moment before that and keeps no longer.
    const wrongKey = (await backend.replaceKey())!;
    await backend.replaceKey();
    await page.reload();
    const notice = page.getByTestId("key-recovery-notice");
    await expect(notice).toContainText(app.t("recovery.title"), PAGE_LOAD);
    await expect(app.workspace.documents.row("letter.txt")).toHaveCount(0);

    await security.open();
    await expect(security.banner).toContainText(app.t("settings.recoveryBanner"));
    await security.banner.getByRole("button", { name: app.t("settings.recoveryGuided") }).click();
    await security.expectGuideTitle("moveMachine.newTitle");
    await expect(security.guideButton("common.next")).toBeDisabled();

    await security.restoreInGuide(wrongKey);
    await expect(security.guide.getByRole("alert")).toHaveText(app.t("moveMachine.keyMismatch"));
    await expect(security.guideButton("common.next")).toBeDisabled();

    await security.restoreInGuide(saved);
    await expect(security.guideButton("moveMachine.restored")).toBeDisabled();
    await app.toasts.expectShown(app.t("settings.keyRestored"));
    await security.guideButton("common.next").click();
    await security.guideButton("common.done").click();
    await expect(security.guide).toHaveCount(0);
    await expect(security.banner).toHaveCount(0);

    await app.frame.openTab("anonymize");
    await expect(notice).toHaveCount(0);
    await expect(app.workspace.documents.row("letter.txt")).toBeVisible();
    expect(await backend.api("GET", "/api/security/status")).toEqual({ has_key: true, key_recovery_needed: false, credential_store_unavailable: false });
  });

  test("delete all data: asks first, empties the workspace and brings the backup reminder back", async ({
    app,
    backend,
    page,
  }) => {
    await backend.putSettings({ onboarding_completed: "true", key_backup_done: "true" });
    await app.openReady();
    await app.workspace.start.dropFile("letter.txt", LETTER, "text/plain");
    await expect(app.workspace.documents.row("letter.txt")).toBeVisible();
    const { key_base64: before } = await backend.api<{ key_base64: string }>("GET", "/api/security/key");

    const security = new DataSecurity(app);
    await security.open();
    await security.button("settings.deleteAllData").click();
    const dialog = page.getByRole("dialog", { name: app.t("settings.deleteAllConfirmTitle") });
    await expect(dialog).toContainText(app.t("settings.deleteAllConfirmBody"));
    await dialog.getByRole("button", { name: app.t("common.cancel") }).click();
    await expect(dialog).toHaveCount(0);
    expect(backend.answered("POST", "/api/security/delete-all-data")).toHaveLength(0);

    await security.button("settings.deleteAllData").click();
    await dialog.getByRole("button", { name: app.t("settings.deleteAllData") }).click();
    // The page starts afresh on the empty store.
    await expect(app.frame.tab("anonymize")).toHaveAttribute("aria-selected", "true", PAGE_LOAD);
    await app.workspace.start.expectShown();
    await expect(app.workspace.documents.row("letter.txt")).toHaveCount(0);
    expect((await backend.api<{ key_base64: string }>("GET", "/api/security/key")).key_base64).not.toBe(before);
    expect((await backend.settings()).key_backup_done).toBe("false");
    if (app.inHost) await app.toasts.expectShown(app.t("keyBackup.nudge"));
  });
});

test.describe("data safety when the credential store stops answering", () => {
  // The backend's own words, English in either interface language.
  const STORE_DETAIL = "The system credential store could not be used (it did not answer in time).";

  test("from a fresh install: a refused paste says so in the interface language, and Try again loads the same text once the store answers", async ({
    app,
    backend,
    page,
  }) => {
    await app.openReady();
    await backend.setSwitches({
      force_error: { method: "POST", path: "/api/documents/paste", status: 503, error_code: "CREDENTIAL_STORE_UNAVAILABLE", detail: STORE_DETAIL, times: 100 },
    });
    await app.workspace.start.paste(LETTER);

    const notice = page.getByTestId("credential-store-notice");
    const tryAgain = notice.getByRole("button", { name: app.t("recovery.tryAgain") });
    await expect(notice).toContainText(app.t("apiErrors.CREDENTIAL_STORE_UNAVAILABLE"));
    await expect(page.getByText(STORE_DETAIL)).toHaveCount(0);

    // While the store stays away, Try again asks again and the notice stays.
    await tryAgain.click();
    await expect.poll(() => backend.answered("POST", "/api/documents/paste").length).toBe(2);
    await expect(notice).toContainText(app.t("apiErrors.CREDENTIAL_STORE_UNAVAILABLE"));

    await backend.setSwitches({ force_error: null });
    await tryAgain.click();
    await expect(notice).toHaveCount(0);
    await app.workspace.viewer.expectMode("plain");
    await expect(app.workspace.viewer.text).toContainText("Anna Schmidt");
    await expect.poll(() => backend.answered("POST", "/api/documents/paste").map((r) => r.status)).toEqual([503, 503, 200]);
    await expect(page.getByText(STORE_DETAIL)).toHaveCount(0);
  });
});

test.describe("data safety without a credential store", () => {
  test.describe.configure({ timeout: 120_000 });
  // The system credential store does not answer from the backend's start on.
  test.use({ backendSwitches: { credential_store_unavailable: true } });

  test("the data waits with the keychain's text, not as locked, and opens once the store answers", async ({
    app,
    backend,
    page,
  }) => {
    await app.openReady();
    const notice = page.getByTestId("credential-store-notice");
    await expect(notice).toContainText(app.t("apiErrors.CREDENTIAL_STORE_UNAVAILABLE"), PAGE_LOAD);
    await expect(page.getByTestId("key-recovery-notice")).toHaveCount(0);

    // The section lists the projects as it opens; that answer comes while the
    // store is still away, so that only the notice's button brings the data back.
    const listedBySection = page.waitForResponse(
      (response) => response.request().method() === "GET" && new URL(response.url()).pathname === "/api/projects",
    );
    const security = new DataSecurity(app);
    await security.open();
    await expect(security.credentialStoreBanner).toContainText(app.t("moveMachine.credentialStoreUnavailable"));
    await expect(security.banner).toHaveCount(0);
    await listedBySection;

    await backend.setSwitches({ credential_store_unavailable: null });
    // The backend asks a store that did not answer again at most once a
    // second, on a request that needs the key: the test asks until it is held.
    await expect
      .poll(async () => (await backend.api<{ has_key: boolean }>("GET", "/api/security/status")).has_key)
      .toBe(true);
    await app.frame.openTab("anonymize");
    await notice.getByRole("button", { name: app.t("recovery.tryAgain") }).click();
    await expect(notice).toHaveCount(0);
    await app.workspace.start.dropFile("letter.txt", LETTER, "text/plain");
    await expect(app.workspace.documents.row("letter.txt")).toBeVisible();
    expect(await backend.api("GET", "/api/security/status")).toEqual({
      has_key: true,
      key_recovery_needed: false,
      credential_store_unavailable: false,
    });
  });
});
