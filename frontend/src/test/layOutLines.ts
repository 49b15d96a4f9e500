// The test page lays nothing out, and the document body draws only the lines
// that fit its visible height: its tests give it one.
/** The body's visible height and each line's drawn height. */
export const VIEW_HEIGHT = 100;
export const LINE_HEIGHT = 20;

/**
 * Gives the body a visible height and its lines a height, and makes
 * scrolling move the body's scroll position at once and tell the page.
 */
export function layOutLines(): void {
  onTestFinished(() => {
    vi.restoreAllMocks();
    delete (HTMLElement.prototype as { scrollTop?: number }).scrollTop;
    delete (HTMLElement.prototype as { scrollTo?: unknown }).scrollTo;
  });
  const scrollTops = new WeakMap<Element, number>();
  const lay = (name: string, get: (this: HTMLElement) => number) =>
    vi.spyOn(HTMLElement.prototype, name as "clientHeight", "get").mockImplementation(get);
  lay("clientHeight", function () {
    return this.dataset.testid === "document-body" ? VIEW_HEIGHT : 0;
  });
  lay("scrollHeight", function () {
    const list = this.dataset.testid === "document-body" ? this.querySelector<HTMLElement>(".tavrin-document-body__lines") : null;
    return list ? Number.parseFloat(list.style.height) : 0;
  });
  lay("offsetHeight", function () {
    return this.hasAttribute("data-paragraph-index") ? LINE_HEIGHT : 0;
  });
  Object.defineProperty(HTMLElement.prototype, "scrollTop", {
    configurable: true,
    get(this: Element) {
      return scrollTops.get(this) ?? 0;
    },
    set(this: Element, top: number) {
      scrollTops.set(this, top);
    },
  });
  HTMLElement.prototype.scrollTo = function (this: HTMLElement, options?: ScrollToOptions | number) {
    this.scrollTop = typeof options === "number" ? options : (options?.top ?? 0);
    this.dispatchEvent(new Event("scroll"));
  } as typeof HTMLElement.prototype.scrollTo;
}

