import { useEffect, useState, type ReactNode } from "react";
import { readStoredText, storeText } from "./browserStorage";
import { applyTheme, systemThemeQuery, THEME_KEY, ThemeContext } from "./themeState";

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState(() => readStoredText(THEME_KEY) || "light");

  // One listener while the provider lives; it acts only while the theme follows the system.
  useEffect(() => {
    applyTheme(theme);
    const query = systemThemeQuery();
    const follow = () => {
      if (theme === "system") applyTheme("system");
    };
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, [theme]);

  const setTheme = (mode: string) => {
    setThemeState(mode);
    storeText(THEME_KEY, mode);
    applyTheme(mode);
  };

  return <ThemeContext.Provider value={{ theme, setTheme }}>{children}</ThemeContext.Provider>;
}
