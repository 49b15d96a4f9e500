import { fakeColorScheme } from "../test/fakeColorScheme";
import { THEME_STORAGE_KEY } from "./theme";

const root = () => document.documentElement;
const isDark = () => root().classList.contains("dark");

// Each test gets a fresh store module: `init` runs once per page life.
async function freshStore() {
  vi.resetModules();
  return (await import("./themeStore")).useThemeStore;
}

afterEach(() => {
  localStorage.clear();
  root().classList.remove("dark");
  vi.restoreAllMocks();
  Reflect.deleteProperty(window, "matchMedia");
});

describe("preapplyTheme", () => {
  it.each([
    ["dark stored", "dark", false, true],
    ["light stored, dark system", "light", true, false],
    ["system stored, dark system", "system", true, true],
    ["nothing stored, dark system", null, true, true],
    ["empty value, dark system", "", true, true],
    ["nothing stored, light system", null, false, false],
    ["an unknown value, dark system", "blue", true, false],
  ])("%s", async (_label, stored, systemDark, expected) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    fakeColorScheme(systemDark);
    const { preapplyTheme } = await import("./preapplyTheme");
    preapplyTheme();
    expect(isDark()).toBe(expected);
  });

  it("never removes the class and survives a storage that throws", async () => {
    root().classList.add("dark");
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    const { preapplyTheme } = await import("./preapplyTheme");
    expect(() => preapplyTheme()).not.toThrow();
    expect(isDark()).toBe(true);
  });
});

describe("useThemeStore", () => {
  it("starts as system/light before init", async () => {
    const store = await freshStore();
    expect(store.getState()).toMatchObject({ theme: "system", resolvedTheme: "light" });
  });

  it("init with nothing stored follows a dark system", async () => {
    fakeColorScheme(true);
    const store = await freshStore();
    store.getState().init();
    expect(store.getState()).toMatchObject({ theme: "system", resolvedTheme: "dark" });
    expect(isDark()).toBe(true);
  });

  it("an unknown stored value counts as system", async () => {
    localStorage.setItem(THEME_STORAGE_KEY, "blue");
    fakeColorScheme(true);
    const store = await freshStore();
    store.getState().init();
    expect(store.getState()).toMatchObject({ theme: "system", resolvedTheme: "dark" });
  });

  it("init settles a pre-applied class the stored choice contradicts", async () => {
    root().classList.add("dark");
    localStorage.setItem(THEME_STORAGE_KEY, "light");
    fakeColorScheme(true);
    const store = await freshStore();
    store.getState().init();
    expect(isDark()).toBe(false);
  });

  it("with system chosen, follows the system while the page is open", async () => {
    const scheme = fakeColorScheme(false);
    const store = await freshStore();
    store.getState().init();
    scheme.change(true);
    expect(store.getState().resolvedTheme).toBe("dark");
    expect(isDark()).toBe(true);
    scheme.change(false);
    expect(isDark()).toBe(false);
  });

  it("with light chosen, ignores the system", async () => {
    localStorage.setItem(THEME_STORAGE_KEY, "light");
    const scheme = fakeColorScheme(false);
    const store = await freshStore();
    store.getState().init();
    scheme.change(true);
    expect(store.getState()).toMatchObject({ theme: "light", resolvedTheme: "light" });
    expect(isDark()).toBe(false);
  });

  it("init runs once per page life", async () => {
    const scheme = fakeColorScheme(false);
    const store = await freshStore();
    store.getState().init();
    store.getState().setTheme("dark");
    store.getState().init();
    expect(store.getState().theme).toBe("dark");
    expect(scheme.listenerCount()).toBe(1);
  });

  it("setTheme stores and applies the choice", async () => {
    fakeColorScheme(false);
    const store = await freshStore();
    store.getState().setTheme("dark");
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("dark");
    expect(store.getState()).toMatchObject({ theme: "dark", resolvedTheme: "dark" });
    expect(isDark()).toBe(true);
    store.getState().setTheme("system");
    expect(store.getState().resolvedTheme).toBe("light");
    expect(isDark()).toBe(false);
  });

  it("setTheme works for the page life when storage fails", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const store = await freshStore();
    store.getState().setTheme("dark");
    expect(store.getState().theme).toBe("dark");
    expect(isDark()).toBe(true);
  });

  it("without media queries the system counts as light", async () => {
    const store = await freshStore();
    store.getState().init();
    expect(store.getState().resolvedTheme).toBe("light");
  });
});
