import { invoke } from "../bridge";
import type { HistoryFile } from "../hostApi";

// The host's history commands. historyDir null means the default folder under the app data folder.

export function getHistoryDirectory(historyDir: string | null): Promise<string> {
  return invoke("get_history_directory", { historyDir });
}

export function listHistoryFiles(historyDir: string | null): Promise<HistoryFile[]> {
  return invoke("list_history_files", { historyDir });
}
