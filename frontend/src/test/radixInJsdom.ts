/**
 * Gives jsdom what Radix's select, slider and popper ask of the page and
 * jsdom does not have. Call once per test file, in `beforeAll`.
 */
export function provideRadixPageApis(): void {
  // A real observer reports each element once after its first layout; jsdom
  // lays nothing out, so the report comes at once, with no sizes in it.
  globalThis.ResizeObserver ??= class {
    constructor(private readonly report: ResizeObserverCallback) {}
    observe() {
      this.report([], this as unknown as ResizeObserver);
    }
    unobserve() {}
    disconnect() {}
  };
  Element.prototype.scrollIntoView ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
}
