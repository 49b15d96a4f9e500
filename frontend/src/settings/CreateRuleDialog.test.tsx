import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import type { Rule } from "../api";
import "../i18n/i18n";
import { stubBackend } from "../test/fakeBackend";
import { jsonBody, jsonResponse } from "../test/fakeFetch";
import { fakeToast } from "../test/fakeToast";
import { provideRadixPageApis } from "../test/radixInJsdom";
import { CreateRuleDialog } from "./CreateRuleDialog";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

beforeAll(provideRadixPageApis);
afterEach(() => {
  cleanup();
  fakeToast.reset();
  vi.unstubAllGlobals();
});

/** The dialog with an owner that opens it again from a button, as the rules section does. */
function Owner({ onCreated = () => {} }: { onCreated?: (rule: Rule) => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <CreateRuleDialog open={open} onOpenChange={setOpen} onCreated={onCreated} />
    </>
  );
}

const term = () => screen.getByLabelText<HTMLInputElement>(/^(Term|Pattern)$/);
/** Puts a whole value into a field at once, where typing key by key is not what is tested. */
const fill = (field: HTMLInputElement, value: string) => fireEvent.change(field, { target: { value } });
const save = () => screen.getByRole("button", { name: "Save" });
const combobox = (name: string) => screen.getByRole("combobox", { name });

// Pointer moves over the long type list only highlight entries; skipping them keeps the test quick.
const user = userEvent.setup({ skipHover: true });

async function choose(select: string, option: string) {
  await user.click(combobox(select));
  await user.click(await screen.findByRole("option", { name: option }));
}

describe("CreateRuleDialog", () => {
  it("focuses the term field when it opens", () => {
    render(<Owner />);
    expect(term()).toHaveFocus();
    expect(save()).toBeDisabled();
  });

  it("moves the type choice with the kind: any type becomes Other, and Other stays on the way back", async () => {
    render(<Owner />);
    expect(combobox("Only when detected as")).toHaveTextContent("Any type");
    await choose("What should happen", "Always flag");
    expect(combobox("Flag as")).toHaveTextContent("Other");
    await choose("What should happen", "Never flag");
    expect(combobox("Only when detected as")).toHaveTextContent("Other");
  });

  it("shows a custom type name in upper case as it is typed and needs two letters", async () => {
    render(<Owner />);
    fill(term(), "Projekt Falke");
    await choose("What should happen", "Always flag");
    await choose("Flag as", "Custom type…");
    const label = screen.getByLabelText<HTMLInputElement>("Type name");
    await userEvent.type(label, "m");
    expect(label.value).toBe("M");
    expect(save()).toBeDisabled();
    fill(label, "mandant");
    expect(label.value).toBe("MANDANT");
    expect(save()).toBeEnabled();
  });

  it("hides the whole-word switch for a pattern but still sends its value", async () => {
    const backend = stubBackend({ "POST /rules": () => jsonResponse({ id: "r1" }) });
    render(<Owner />);
    await userEvent.click(screen.getByRole("switch", { name: "Whole word only" }));
    await choose("Match by", "Pattern (RegEx)");
    expect(screen.queryByRole("switch", { name: "Whole word only" })).toBeNull();
    fill(term(), "x");
    await userEvent.click(save());
    await waitFor(() => expect(backend.requests).toHaveLength(1));
    expect(jsonBody(backend.requests[0])).toMatchObject({ term: "x", rule_type: "regex", whole_word: false });
  });

  it("saves: hands the rule on, says so, closes and starts empty the next time", async () => {
    const rule = { id: "r1", term: "Kanzlei Weber" } as Rule;
    const backend = stubBackend({ "POST /rules": () => jsonResponse(rule) });
    const onCreated = vi.fn();
    render(<Owner onCreated={onCreated} />);
    fill(term(), "  Kanzlei Weber ");
    await userEvent.type(term(), "{Enter}");
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith(rule));
    expect(jsonBody(backend.requests[0])).toEqual({
      term: "Kanzlei Weber",
      kind: "never_flag",
      pii_type: null,
      case_sensitive: false,
      whole_word: true,
      rule_type: "term",
      label: null,
    });
    expect(fakeToast.calls.map((c) => c.text)).toEqual(["Rule added. It applies on the next detection run."]);
    expect(screen.queryByRole("dialog")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "reopen" }));
    expect(term().value).toBe("");
  });

  it.each([
    ["RULE_CONFLICT", 409, "This rule already exists, or the term is on the opposite list."],
    ["RULE_LIMIT_EXCEEDED", 409, "The rule list is limited to 500 rules."],
    ["VALIDATION_ERROR", 422, "The rule is invalid. Check the term (2–200 characters) and the type."],
    ["INTERNAL", 500, "Error"],
  ])("a refusal %s (%i) stays open with the values and shows its text", async (code, status, text) => {
    stubBackend({ "POST /rules": () => jsonResponse({ detail: "no", error_code: code }, status) });
    render(<Owner />);
    fill(term(), "Kanzlei Weber");
    await userEvent.click(save());
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(term().value).toBe("Kanzlei Weber");
    expect(save()).toBeEnabled();
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ["Escape clears it", () => userEvent.keyboard("{Escape}"), ""],
    ["the close control clears it", () => userEvent.click(screen.getByRole("button", { name: "Close" })), ""],
    ["Cancel keeps it", () => userEvent.click(screen.getByRole("button", { name: "Cancel" })), "Kanzlei Weber"],
  ])("%s", async (_name, close, kept) => {
    render(<Owner />);
    fill(term(), "Kanzlei Weber");
    await choose("What should happen", "Always flag");
    await close();
    expect(screen.queryByRole("dialog")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "reopen" }));
    expect(term().value).toBe(kept);
    expect(combobox(kept ? "Flag as" : "Only when detected as")).toBeInTheDocument();
  });
});
