// @vitest-environment happy-dom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installColorScheme, installStorage, type FakeColorScheme } from "../../tests/support/browserStorage";
import { SettingsProvider } from "./SettingsProvider";
import { useSettings, type SettingsState } from "../settings/settingsState";
import { ThemeProvider } from "./ThemeProvider";
import { useTheme, type ThemeState } from "./themeState";

let renders = 0;
let settings: SettingsState;
let theme: ThemeState;

function Probe() {
  renders += 1;
  settings = useSettings();
  theme = useTheme();
  return null;
}

function mount() {
  return render(
    <ThemeProvider>
      <SettingsProvider>
        <Probe />
      </SettingsProvider>
    </ThemeProvider>,
  );
}

const isDark = () => document.documentElement.classList.contains("dark");
let scheme: FakeColorScheme;

beforeEach(() => {
  renders = 0;
  document.documentElement.className = "";
  scheme = installColorScheme(false);
});
afterEach(cleanup);

describe("settings at start", () => {
  it.each([
    ["nothing stored", {}, null],
    ["a padded folder", { "vellumorix.historyDirectory": " \t/data/decks \n" }, "/data/decks"],
    ["a folder of white space", { "vellumorix.historyDirectory": " \u00a0\u2003 " }, null],
    ["a stored precise eraser", { "vellumorix.erasureMode": "precise", "vellumorix.historyDirectory": "/d" }, "/d"],
  ])("%s: standard eraser, folder %j, storage untouched", (_label, stored, folder) => {
    const storage = installStorage(stored);
    mount();
    expect(settings.erasureMode).toBe("standard");
    expect(settings.historyDirectory).toBe(folder);
    expect(Object.fromEntries(storage.entries)).toEqual(stored);
    expect(storage.log).toEqual([]);
  });

  it("starts with defaults when storage cannot be read at all", () => {
    installStorage({ theme: "dark", "vellumorix.historyDirectory": "/d" }, true);
    mount();
    expect([settings.erasureMode, settings.historyDirectory, theme.theme, isDark()]).toEqual([
      "standard",
      null,
      "light",
      false,
    ]);
  });

  it("gives defaults and setters that do nothing outside the providers", () => {
    const storage = installStorage();
    render(<Probe />);
    act(() => {
      settings.setErasureMode("precise");
      settings.setHistoryDirectory("/x");
      theme.setTheme("dark");
    });
    expect([settings.erasureMode, settings.historyDirectory, theme.theme, isDark()]).toEqual([
      "standard",
      null,
      "light",
      false,
    ]);
    expect(storage.log).toEqual([]);
  });
});

describe("settings changes", () => {
  it.each([
    ["  /data/decks  ", "/data/decks", "set vellumorix.historyDirectory=/data/decks"],
    ["", null, "remove vellumorix.historyDirectory"],
    [" \n ", null, "remove vellumorix.historyDirectory"],
    [null, null, "remove vellumorix.historyDirectory"],
  ])("setHistoryDirectory(%j) holds %j and stores it", (folder, held, write) => {
    const storage = installStorage({ "vellumorix.historyDirectory": "/old" });
    mount();
    act(() => settings.setHistoryDirectory(folder));
    expect(settings.historyDirectory).toBe(held);
    expect(storage.log).toEqual([write]);
  });

  it("writes every change but renders only when a value changes", () => {
    const storage = installStorage({ "vellumorix.historyDirectory": "/d" });
    mount();
    const first = renders;
    act(() => settings.setErasureMode("precise"));
    act(() => settings.setErasureMode("precise"));
    act(() => settings.setHistoryDirectory(" /d "));
    expect(renders).toBe(first + 1);
    expect(storage.log).toEqual([
      "set vellumorix.erasureMode=precise",
      "set vellumorix.erasureMode=precise",
      "set vellumorix.historyDirectory=/d",
    ]);
  });

  it("keeps setters from an earlier render working", () => {
    installStorage();
    mount();
    const { setHistoryDirectory } = settings;
    act(() => settings.setErasureMode("precise"));
    act(() => setHistoryDirectory("/later"));
    expect([settings.erasureMode, settings.historyDirectory]).toEqual(["precise", "/later"]);
  });
});

describe("theme", () => {
  it.each([
    ["nothing stored", undefined, false, "light", false],
    ["empty text", "", false, "light", false],
    ["dark", "dark", false, "dark", true],
    ["system on a dark desktop", "system", true, "system", true],
    ["system on a light desktop", "system", false, "system", false],
    ["another word", "Dark", true, "Dark", false],
  ])("stored %s: theme %j, dark class %j", (_label, stored, systemDark, expected, dark) => {
    const storage = installStorage(stored === undefined ? {} : { theme: stored });
    scheme.setDark(systemDark);
    mount();
    expect(theme.theme).toBe(expected);
    expect(isDark()).toBe(dark);
    expect(storage.log).toEqual([]);
  });

  it("follows the desktop only while the theme is system, with one listener", () => {
    installStorage({ theme: "system" });
    mount();
    scheme.setDark(true);
    expect(isDark()).toBe(true);
    scheme.setDark(false);
    expect(isDark()).toBe(false);
    act(() => theme.setTheme("light"));
    scheme.setDark(true);
    expect(isDark()).toBe(false);
    expect(scheme.listeners()).toBe(1);
  });

  it("stores and applies a chosen mode at once", () => {
    const storage = installStorage();
    mount();
    act(() => theme.setTheme("dark"));
    expect([theme.theme, isDark()]).toEqual(["dark", true]);
    act(() => theme.setTheme("system"));
    expect(isDark()).toBe(false);
    scheme.setDark(true);
    expect(isDark()).toBe(true);
    expect(storage.log).toEqual(["set theme=dark", "set theme=system"]);
  });
});
