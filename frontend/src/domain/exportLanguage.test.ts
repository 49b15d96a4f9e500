import { exportLanguage } from "./exportLanguage";

describe("exportLanguage", () => {
  it.each([
    ["de", "de"],
    ["de-AT", "de"],
    ["DE", "de"],
    ["en-US", "en"],
    ["fr", "en"],
    [undefined, "en"],
  ])("%s → %s", (language, expected) => {
    expect(exportLanguage(language)).toBe(expected);
  });
});
