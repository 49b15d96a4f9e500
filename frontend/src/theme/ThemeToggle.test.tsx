import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import "../i18n/i18n";
import { ThemeToggle } from "./ThemeToggle";
import { useThemeStore } from "./themeStore";

const initial = useThemeStore.getState();

afterEach(() => {
  cleanup();
  useThemeStore.setState(initial, true);
  document.documentElement.classList.remove("dark");
  localStorage.clear();
});

function iconOf(button: HTMLElement): string {
  return button.querySelector("svg")?.getAttribute("class") ?? "";
}

describe("ThemeToggle", () => {
  it.each([
    ["system", "dark", "lucide-monitor"],
    ["system", "light", "lucide-monitor"],
    ["dark", "dark", "lucide-moon"],
    ["light", "light", "lucide-sun"],
  ] as const)("shows %s/%s as %s", (theme, resolvedTheme, icon) => {
    useThemeStore.setState({ theme, resolvedTheme });
    render(<ThemeToggle />);
    expect(iconOf(screen.getByRole("button", { name: "Change appearance" }))).toContain(icon);
  });

  it("offers the three choices in order and applies the one picked", async () => {
    const user = userEvent.setup();
    render(<ThemeToggle />);
    await user.click(screen.getByRole("button", { name: "Change appearance" }));
    const items = screen.getAllByRole("menuitemradio");
    expect(items.map((item) => item.textContent)).toEqual(["System", "Light", "Dark"]);
    expect(items[0]).toHaveAttribute("aria-checked", "true");
    await user.click(screen.getByRole("menuitemradio", { name: "Dark" }));
    expect(useThemeStore.getState().theme).toBe("dark");
    expect(document.documentElement).toHaveClass("dark");
  });
});
