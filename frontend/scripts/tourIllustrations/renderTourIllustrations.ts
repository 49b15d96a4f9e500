// Makes the twelve page pictures of the guided tour's illustrations from the
// system's own output. For each demo letter it starts the stand-in backend,
// pastes the letter, marks the demo findings (those the tour does not replace
// are rejected), anonymizes, exports the result as a file and restores that
// file, all through the backend's own routes, and checks that the texts equal
// the demo world's. Each of the three texts (original, anonymized, restored)
// is then set as an A4 letter page (layout in letterPage.ts) and
// photographed in Debian's Chromium at 596 × 842 and 1489 × 2105 pixels,
// saved as 8-bit RGB PNG without alpha, beside the texts they show.
//
//   npm run tour-illustrations        (needs the stand-in: make host)
//
// The pictures depend on the fonts installed (DejaVu Sans and Serif).
import { writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test, type Browser } from "@playwright/test";
import { StandInBackend } from "../../e2e/fixtures/backend";
import { isReplacedInDemo, TOUR_WORLDS, type TourWorld } from "../../src/tour/demo/tourWorld";
import { PAPER_PIXELS, type PaperSize, type PaperState } from "../../src/tour/paper/paperSizes";
import { letterPageHtml, PAGE_HEIGHT, PAGE_WIDTH } from "./letterPage";
import { cropRgb, readPngAsRgb, writeRgbPng } from "./png";

const IMAGES = fileURLToPath(new URL("../../src/tour/paper/images/", import.meta.url));

/** The full pictures are drawn at this scale and cut to their width. */
const FULL_SCALE = PAPER_PIXELS.full.height / PAGE_HEIGHT;

type Texts = Record<PaperState, string>;

async function ok(response: Response, what: string): Promise<Response> {
  if (!response.ok) throw new Error(`${what}: ${response.status} ${await response.text()}`);
  return response;
}

/** The letter through paste, review, anonymization, export and file restore on the backend. */
async function roundTrip(backend: StandInBackend, world: TourWorld): Promise<Texts> {
  const document = await backend.api<{ id: string; text: string; project_id: string }>(
    "POST",
    "/api/documents/paste",
    { text: world.text, filename: world.filename },
  );
  const findings = `/api/documents/${document.id}/detections`;
  for (const finding of world.detections) {
    const mark = await backend.api<{ id: string }>("POST", findings, {
      start: finding.start,
      end: finding.end,
      text: finding.text,
      pii_type: finding.pii_type,
    });
    // A mark of one's own counts as accepted; what the tour leaves in place
    // (the rejected finding, the two below 0.5) is rejected here.
    if (!isReplacedInDemo(finding)) await backend.api("PATCH", `${findings}/${mark.id}`, { status: "rejected" });
  }
  const anonymized = await backend.api<{ anonymized_text: string }>(
    "POST",
    `/api/documents/${document.id}/anonymize`,
    {},
  );
  expect(anonymized.anonymized_text).toBe(world.anonymizedText);

  const exported = await ok(
    await fetch(`${backend.origin}/api/documents/${document.id}/export?format=txt`, { headers: backend.authHeaders() }),
    "export",
  );
  const exportedText = await exported.text();
  const exportName = /filename="([^"]+)"/.exec(exported.headers.get("Content-Disposition") ?? "")?.[1] ?? "export.txt";

  const form = new FormData();
  form.append("file", new Blob([exportedText], { type: "text/plain" }), exportName);
  form.append("project_id", document.project_id);
  form.append("allow_bracketless", "false");
  const restored = (await (
    await ok(
      await fetch(`${backend.origin}/api/anonymization/deanonymize-file`, {
        method: "POST",
        headers: backend.authHeaders(),
        body: form,
      }),
      "restore",
    )
  ).json()) as { download?: { file_base64: string } };
  const restoredText = Buffer.from(restored.download?.file_base64 ?? "", "base64").toString("utf8");

  const texts: Texts = { original: document.text, anonymized: exportedText, restored: restoredText };
  expect(texts).toEqual({ original: world.text, anonymized: world.anonymizedText, restored: world.text });
  return texts;
}

async function photograph(browser: Browser, html: string, size: PaperSize): Promise<Buffer> {
  const scale = size === "card" ? 1 : FULL_SCALE;
  const context = await browser.newContext({
    viewport: { width: PAGE_WIDTH, height: PAGE_HEIGHT },
    deviceScaleFactor: scale,
  });
  try {
    const page = await context.newPage();
    await page.setContent(html);
    await page.evaluate(() => document.fonts.ready);
    const body = page.locator(".body");
    const overflow = await body.evaluate((element) => element.scrollWidth - element.clientWidth);
    if (overflow > 0) throw new Error(`a line of the letter runs ${overflow} px past the page's margin`);
    const shot = readPngAsRgb(await page.screenshot({ type: "png" }));
    const { width, height } = PAPER_PIXELS[size];
    return writeRgbPng(cropRgb(shot, width, height));
  } finally {
    await context.close();
  }
}

for (const language of ["de", "en"] as const) {
  test(`${language} letter: original, anonymized and restored pages`, async ({ browser }) => {
    const backend = await StandInBackend.start();
    let texts: Texts;
    try {
      texts = await roundTrip(backend, TOUR_WORLDS[language]);
    } finally {
      await backend.stop();
    }
    for (const [state, text] of Object.entries(texts) as [PaperState, string][]) {
      const html = letterPageHtml(text, language);
      for (const size of ["card", "full"] as const) {
        const name = size === "card" ? `${language}-${state}-card.png` : `${language}-${state}.png`;
        writeFileSync(path.join(IMAGES, name), await photograph(browser, html, size));
      }
    }
    writeFileSync(path.join(IMAGES, `${language}-texts.json`), `${JSON.stringify(texts, null, 2)}\n`);
  });
}
