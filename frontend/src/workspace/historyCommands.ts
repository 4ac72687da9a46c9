import { invoke } from "../bridge";
import type { HistoryFile, SourceKind } from "../hostApi";

// The host's history commands. historyDir null means the default folder under the app data folder.

export function getHistoryDirectory(historyDir: string | null): Promise<string> {
  return invoke("get_history_directory", { historyDir });
}

export function listHistoryFiles(historyDir: string | null): Promise<HistoryFile[]> {
  return invoke("list_history_files", { historyDir });
}

// Copies a finished presentation into the history folder; the host names the copy.
export function saveHistoryFile(
  sourcePath: string,
  historyDir: string | null,
  sourceKind: SourceKind,
): Promise<HistoryFile> {
  return invoke("save_history_file", { sourcePath, historyDir, sourceKind });
}
