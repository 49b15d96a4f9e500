import { cleanup, render, screen } from "@testing-library/react";
import { PlaceholderText } from "./PlaceholderText";

afterEach(cleanup);

describe("PlaceholderText", () => {
  const marked = (text: string) => {
    render(<PlaceholderText text={text} />);
    const shown = screen.getByTestId("anonymized-text");
    expect(shown.textContent).toBe(text);
    return [...shown.childNodes].map((node) => (node.nodeName === "MARK" ? `<${node.textContent}>` : node.textContent)).join("");
  };

  it.each([
    ["Dear [PERSON_1], see [BANK_ACCOUNT_3].", "Dear <[PERSON_1]>, see <[BANK_ACCOUNT_3]>."],
    ["[PERSON_12][EMAIL_1]", "<[PERSON_12]><[EMAIL_1]>"],
    ["[person_1] stays plain", "[person_1] stays plain"],
    ["[PERSON] and [PERSON_] and [PERSON_X]", "[PERSON] and [PERSON_] and [PERSON_X]"],
    ["[PERSON2_1] and [_PERSON_1]", "[PERSON2_1] and [_PERSON_1]"],
    ["[[MANDANT_1]]\nline two", "[<[MANDANT_1]>]\nline two"],
  ])("%j → %j", (text, expected) => {
    expect(marked(text)).toBe(expected);
  });
});
