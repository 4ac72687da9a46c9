import { createContext, useContext } from "react";

// The light or dark look of the whole window, shown through the class `dark` on the root element.

export type ThemeMode = "light" | "dark" | "system";

export interface ThemeState {
  // The mode as last set or as stored, not checked against ThemeMode: anything else shows light.
  theme: string;
  setTheme: (mode: string) => void;
}

export const THEME_KEY = "theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export const ThemeContext = createContext<ThemeState>({ theme: "light", setTheme: () => {} });

export function useTheme(): ThemeState {
  return useContext(ThemeContext);
}

// Asks the system afresh on every call.
export function resolveSystemTheme(): "light" | "dark" {
  return systemThemeQuery().matches ? "dark" : "light";
}

export function applyTheme(mode: string): void {
  const resolved = mode === "system" ? resolveSystemTheme() : mode;
  document.documentElement.classList.toggle("dark", resolved === "dark");
}

export function systemThemeQuery(): MediaQueryList {
  return window.matchMedia(DARK_QUERY);
}
