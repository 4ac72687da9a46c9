import { createContext, useContext } from "react";
import type { ErasureMode } from "../core/types";

// The two settings that travel with commands: the erasure mode and the custom history folder.

export interface SettingsState {
  erasureMode: ErasureMode;
  setErasureMode: (mode: ErasureMode) => void;
  // Null stands for the host's default folder; a text is never empty nor padded with white space.
  historyDirectory: string | null;
  setHistoryDirectory: (folder: string | null) => void;
}

export const ERASURE_MODE_KEY = "vellumorix.erasureMode";
export const HISTORY_DIRECTORY_KEY = "vellumorix.historyDirectory";

export const SettingsContext = createContext<SettingsState>({
  erasureMode: "standard",
  setErasureMode: () => {},
  historyDirectory: null,
  setHistoryDirectory: () => {},
});

export function useSettings(): SettingsState {
  return useContext(SettingsContext);
}

// Trimmed of white space at both ends; nothing left means the default folder.
export function normalizeHistoryDirectory(folder: string | null | undefined): string | null {
  const trimmed = folder?.trim() ?? "";
  return trimmed === "" ? null : trimmed;
}
