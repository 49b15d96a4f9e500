/**
 * What Radix's selects, sliders and menus ask of the page that jsdom does
 * not have; call at a test file's top.
 */
export function installRadixDomShims(): void {
  beforeAll(() => {
    globalThis.ResizeObserver ??= class {
      observe() {}
      unobserve() {}
      disconnect() {}
    };
    Element.prototype.scrollIntoView ??= () => {};
    Element.prototype.hasPointerCapture ??= () => false;
    Element.prototype.releasePointerCapture ??= () => {};
  });
}
