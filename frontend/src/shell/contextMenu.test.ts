import { describe, expect, it } from "vitest";
import { blockContextMenu } from "./contextMenu";

describe("blockContextMenu", () => {
  it("keeps the webview's menu only on editable elements and what lies inside them", () => {
    const doc = document.implementation.createHTMLDocument("t");
    doc.body.innerHTML = `
      <input id="input"><textarea id="textarea"></textarea><select id="select"><option id="option">a</option></select>
      <div contenteditable="true" id="editable"><b id="inside">x</b></div>
      <div contenteditable="" id="editable-empty"></div>
      <div contenteditable="false" id="not-editable"></div>
      <p id="text">document text</p>`;
    blockContextMenu(doc);
    const menuOpens = (target: EventTarget) => target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    for (const id of ["input", "textarea", "select", "option", "editable", "inside", "editable-empty"]) {
      expect(menuOpens(doc.getElementById(id)!), id).toBe(true);
    }
    for (const id of ["not-editable", "text"]) {
      expect(menuOpens(doc.getElementById(id)!), id).toBe(false);
    }
    expect(menuOpens(doc.body.firstChild!)).toBe(false);
    expect(menuOpens(doc)).toBe(false);
  });
});
