import { useState, type ReactNode } from "react";
import type { ErasureMode } from "../core/types";
import { readStoredText, removeStoredText, storeText } from "./browserStorage";
import {
  ERASURE_MODE_KEY,
  HISTORY_DIRECTORY_KEY,
  normalizeHistoryDirectory,
  SettingsContext,
} from "../settings/settingsState";

export function SettingsProvider({ children }: { children: ReactNode }) {
  // Every start begins with the standard eraser; the stored mode is written but never read back.
  const [erasureMode, setErasureModeState] = useState<ErasureMode>("standard");
  const [historyDirectory, setHistoryDirectoryState] = useState(() =>
    normalizeHistoryDirectory(readStoredText(HISTORY_DIRECTORY_KEY)),
  );

  const setErasureMode = (mode: ErasureMode) => {
    setErasureModeState(mode);
    storeText(ERASURE_MODE_KEY, mode);
  };

  const setHistoryDirectory = (folder: string | null) => {
    const normalized = normalizeHistoryDirectory(folder);
    setHistoryDirectoryState(normalized);
    if (normalized === null) removeStoredText(HISTORY_DIRECTORY_KEY);
    else storeText(HISTORY_DIRECTORY_KEY, normalized);
  };

  return (
    <SettingsContext.Provider value={{ erasureMode, setErasureMode, historyDirectory, setHistoryDirectory }}>
      {children}
    </SettingsContext.Provider>
  );
}
