// The page the pictures show: one A4 page, 1 CSS pixel to the point, of a
// typed letter. The layout (letterhead, body, footer, fonts) is this file's;
// every word on the page except the page number comes from the text given,
// which is what the backend exported or restored. The body breaks its lines
// only where the letter does, so the original, anonymized and restored pages
// line up line for line however long a placeholder is; its type is small
// enough for the longest line of either language to fit (the render script
// refuses a page whose line runs past the margin).

export const PAGE_WIDTH = 596;
export const PAGE_HEIGHT = 842;

/** The letter's first three lines (firm, profession, address) form the letterhead. */
const LETTERHEAD_LINES = 3;

const PAGE_NUMBER: Readonly<Record<"de" | "en", string>> = { de: "Seite 1 von 1", en: "Page 1 of 1" };

function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

export function letterPageHtml(text: string, language: "de" | "en"): string {
  const lines = text.split("\n");
  const [firm = "", profession = "", address = ""] = lines.slice(0, LETTERHEAD_LINES);
  const body = lines.slice(LETTERHEAD_LINES).join("\n").replace(/^\n+/, "");
  return `<!doctype html>
<html lang="${language}">
<head>
<meta charset="utf-8">
<style>
  html, body { margin: 0; background: #fff; }
  .page {
    box-sizing: border-box;
    position: relative;
    width: ${PAGE_WIDTH}px;
    height: ${PAGE_HEIGHT}px;
    padding: 48px 56px 0 56px;
    color: #1f2328;
    font-family: "DejaVu Serif", serif;
  }
  .head { padding-bottom: 10px; border-bottom: 1.5px solid #1e3a5f; }
  .firm { font-family: "DejaVu Sans", sans-serif; font-size: 17px; font-weight: bold; color: #1e3a5f; }
  .profession {
    margin-top: 2px;
    font-family: "DejaVu Sans", sans-serif;
    font-size: 8.5px;
    letter-spacing: 0.18em;
    text-transform: uppercase;
    color: #4b5563;
  }
  .address { margin-top: 6px; font-family: "DejaVu Sans", sans-serif; font-size: 8px; color: #4b5563; }
  .body { margin-top: 34px; font-size: 10px; line-height: 1.55; white-space: pre; }
  .foot {
    position: absolute;
    left: 56px;
    right: 56px;
    bottom: 34px;
    padding-top: 6px;
    border-top: 0.75px solid #9ca3af;
    font-family: "DejaVu Sans", sans-serif;
    font-size: 7px;
    color: #6b7280;
    text-align: right;
  }
</style>
</head>
<body>
<div class="page">
  <div class="head">
    <div class="firm">${escapeHtml(firm)}</div>
    <div class="profession">${escapeHtml(profession)}</div>
    <div class="address">${escapeHtml(address)}</div>
  </div>
  <div class="body">${escapeHtml(body)}</div>
  <div class="foot">${PAGE_NUMBER[language]}</div>
</div>
</body>
</html>`;
}
