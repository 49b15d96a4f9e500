/**
 * Gives jsdom what Radix's select, slider and popper ask of the page and
 * jsdom does not have. Call once per test file, in `beforeAll`.
 */
export function provideRadixPageApis(): void {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
  Element.prototype.scrollIntoView ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
}
