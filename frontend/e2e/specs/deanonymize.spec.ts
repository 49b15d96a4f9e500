import type { TavrinApp } from "../fixtures/app";
import { expect, test } from "../fixtures/test";
import { DeanonymizeTab } from "../pages/DeanonymizeTab";
import { LLM_INSTRUCTION_PREFIX, ResultView } from "../pages/Result";

const LETTER = [
  "Dear Ms Anna Schmidt,",
  "thank you for your call. Please send the contract to anna.schmidt@example.com",
  "and the invoice to billing@example.org, or call +49 30 1234567.",
  "Kind regards, Paul Weber",
].join("\n");

/** What the user copied for the language model, and the placeholders the mapping panel lists. */
interface Anonymized {
  /** The anonymized text, without the instruction in front of it. */
  text: string;
  /** Placeholder by original value, as the mapping panel shows them. */
  placeholders: Map<string, string>;
}

/**
 * The anonymize tab's road: paste the letter, detect, anonymize, and copy
 * the result for a language model; answers what was copied and the mapping.
 * It returns with the page's time standing still and the copy notice on
 * screen, which stays there until the caller resumes the time.
 */
async function anonymizeThroughTheTab(app: TavrinApp, text: string): Promise<Anonymized> {
  await app.page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: app.backend.origin });
  await app.page.clock.install();
  const result = new ResultView(app.page, app.t);
  await app.openReady();
  await app.workspace.start.paste(text);
  await app.workspace.viewer.detectButton().click();
  await expect(app.workspace.viewer.button("detection.reDetect")).toBeVisible();
  await result.anonymize();
  await app.toasts.showHeld(app.t("anonymize.copiedHint"), () =>
    result.exportRow.getByRole("button", { name: app.t("anonymize.copyForLlm") }).click(),
  );

  const copied = await app.page.evaluate(() => navigator.clipboard.readText());
  const shown = (await result.text.textContent())!;
  expect(copied).toBe(LLM_INSTRUCTION_PREFIX + shown);
  const placeholders = new Map<string, string>();
  for (const row of await result.mappingRows.all()) {
    const value = (await row.locator(".tavrin-mapping-row__value").textContent())!.replace(/^← /, "");
    placeholders.set(value, (await row.getAttribute("data-placeholder"))!);
  }
  return { text: copied.slice(LLM_INSTRUCTION_PREFIX.length), placeholders };
}

test.describe("de-anonymization", () => {
  // The first two tests walk the anonymize tab's road before they restore.
  test.describe.configure({ timeout: 120_000 });

  test("the main road: anonymize, copy, restore the model's answer with one unknown placeholder, save the text", async ({
    app,
  }) => {
    const anonymized = await anonymizeThroughTheTab(app, LETTER);
    const email = anonymized.placeholders.get("billing@example.org")!;
    expect(anonymized.text).toContain(email);
    const entities = anonymized.placeholders.size;

    // The copy notice leads to the de-anonymize tab.
    await app.toasts.clickAction(app.t("anonymize.copiedHint"), app.t("tabs.deanonymize"));
    await app.page.clock.resume();
    const tab = new DeanonymizeTab(app);
    await expect(tab.root).toBeVisible();
    await tab.expectActiveMapping(entities);

    // The model answers with the text it was given, one placeholder altered.
    const answer = `Summary of the letter:\n${anonymized.text.replace(email, "[EMAIL_99]")}`;
    await tab.restoreText(answer);

    const expected = `Summary of the letter:\n${LETTER.replace("billing@example.org", "[EMAIL_99]")}`;
    await expect(tab.restoredPane()).toHaveText(expected, { useInnerText: true });
    await expect(tab.inputPane()).toHaveText(answer, { useInnerText: true });
    await tab.expectRestoredCount(entities - 1);
    await tab.expectUnmatched(["[EMAIL_99]"]);
    const marks = tab.inputPane().locator("mark");
    await expect(marks).toHaveCount(entities);
    await expect(marks.filter({ hasText: "[EMAIL_99]" })).toHaveCount(1);
    await expect(tab.root.getByTestId("deanonymize-warnings")).toHaveCount(0);

    const saved = await tab.save(tab.textSaveButton());
    expect(saved).toEqual({ name: "restored_text.txt", text: expected });

    await tab.root.getByRole("button", { name: app.t("deanonymize.pasteAnother") }).click();
    await expect(tab.pasteField()).toHaveValue("");
  });

  test("restores a returned file and saves it in its own format, with the backend's notes", async ({ app, backend }) => {
    const anonymized = await anonymizeThroughTheTab(app, LETTER);
    await app.page.clock.resume();
    await backend.setSwitches({
      restore_warnings: [
        "EMAIL_RESTORE_NO_MARKER",
        { code: "STAND_IN_NOTE", message: "A note only the backend knows." },
      ],
    });
    const tab = new DeanonymizeTab(app);
    await tab.open();

    await tab.restoreFile("answer.txt", anonymized.text);
    await expect(tab.restoredPane()).toHaveText(LETTER, { useInnerText: true });
    await tab.expectRestoredCount(anonymized.placeholders.size);
    await expect(tab.root.getByText(app.t("deanonymize.exactRestore"))).toBeVisible();
    await expect(tab.warningLines()).toHaveText([
      app.t("deanonymize.emailAttachmentsNotRestored"),
      "A note only the backend knows.",
    ]);

    expect(await tab.save(tab.fileSaveButton("txt"))).toEqual({ name: "answer_restored.txt", text: LETTER });
    expect(await tab.save(tab.textSaveButton())).toEqual({ name: "restored_text.txt", text: LETTER });

    // Start over keeps the file mode.
    await tab.root.getByRole("button", { name: app.t("deanonymize.pasteAnother") }).click();
    await expect(tab.mode("file")).toHaveAttribute("aria-checked", "true");
  });

  test("offers nothing to restore before anything was anonymized", async ({ app }) => {
    await app.openReady();
    const tab = new DeanonymizeTab(app);
    await tab.open();
    await expect(tab.root.getByRole("heading", { name: app.t("deanonymize.noMapping") })).toBeVisible();
    await tab.root.getByRole("button", { name: app.t("deanonymize.goToAnonymize") }).click();
    await expect(app.frame.tab("anonymize")).toHaveAttribute("aria-selected", "true");
  });
});
