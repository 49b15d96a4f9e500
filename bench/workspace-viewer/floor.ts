// The browser's floor: the same text as plain preformatted lines in the same
// column and font as the viewer, no marks, no script after it is put in.
import "../../frontend/src/theme/theme.css";
import { facts, text } from "./document";

const root = document.getElementById("root")!;

Object.assign(window, {
  bench: {
    ...facts,
    open() {
      const scroller = document.createElement("div");
      scroller.className = "floor-scroller";
      scroller.style.cssText = "height: 100vh; overflow-y: auto;";
      const pre = document.createElement("pre");
      pre.style.cssText =
        "box-sizing: border-box; max-width: 56rem; margin: 0 auto; padding: 1.5rem 2rem 3rem; " +
        'font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, "DejaVu Sans Mono", monospace; ' +
        "font-size: 0.875rem; line-height: 1.6; white-space: pre-wrap; overflow-wrap: anywhere;";
      pre.textContent = text;
      scroller.append(pre);
      root.append(scroller);
    },
    shown: () => document.querySelector("pre") !== null,
    scroller: () => document.querySelector(".floor-scroller"),
    marks: () => 0,
  },
});
