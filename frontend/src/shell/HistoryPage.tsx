import { Clock3, ExternalLink, FileText, FolderOpen, LoaderCircle, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { toast } from "sonner";
import { invoke } from "../bridge";
import type { HistoryFile } from "../hostApi";
import { errorText } from "../ui/errorText";
import { getHistoryDirectory, listHistoryFiles } from "../workspace/historyCommands";
import { formatFileSize, formatModified } from "./historyFormat";
import { useSettings } from "../settings/settingsState";

async function openHistoryPath(path: string): Promise<void> {
  try {
    await invoke("open_file", { path });
  } catch (failure) {
    toast.error(`Failed to open: ${errorText(failure)}`);
  }
}

const toolButton =
  "inline-flex h-9 items-center gap-2 rounded-md border bg-card px-3 text-sm font-medium text-foreground transition-colors hover:bg-muted disabled:pointer-events-none disabled:opacity-60";

// The presentations in the history folder, newest first, asked afresh on every visit.
export function HistoryPage() {
  const { historyDirectory } = useSettings();
  const [directoryPath, setDirectoryPath] = useState("");
  const [historyFiles, setHistoryFiles] = useState<HistoryFile[]>([]);
  const [isLoading, setIsLoading] = useState(true);

  const loadHistory = useCallback(async () => {
    setIsLoading(true);
    try {
      const [directory, files] = await Promise.all([
        getHistoryDirectory(historyDirectory),
        listHistoryFiles(historyDirectory),
      ]);
      setDirectoryPath(directory);
      setHistoryFiles(files);
    } catch (failure) {
      toast.error(errorText(failure));
    } finally {
      setIsLoading(false);
    }
  }, [historyDirectory]);

  useEffect(() => {
    // Loading asks the host; the flag it sets first is what the screen shows meanwhile.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void loadHistory();
  }, [loadHistory]);

  return (
    <div className="mx-auto flex w-full max-w-6xl flex-col gap-5 p-6">
      <header className="flex flex-wrap items-start justify-between gap-4 border-b pb-5">
        <div className="min-w-0">
          <p className="text-[11px] font-semibold uppercase tracking-[0.12em] text-muted-foreground">Local files</p>
          <h1 className="mt-2 text-2xl font-semibold tracking-tight text-foreground">History</h1>
          <p className="mt-2 max-w-[42rem] truncate text-sm leading-6 text-muted-foreground" title={directoryPath}>
            {directoryPath || "Loading history directory..."}
          </p>
        </div>
        <div className="flex items-center gap-2">
          <button type="button" className={toolButton} disabled={isLoading} onClick={() => void loadHistory()}>
            {isLoading ? <LoaderCircle className="size-4 animate-spin" /> : <RefreshCw className="size-4" />}
            Refresh
          </button>
          <button
            type="button"
            className={toolButton}
            disabled={!directoryPath}
            onClick={() => {
              if (directoryPath) void openHistoryPath(directoryPath);
            }}
          >
            <FolderOpen className="size-4" />
            Open Folder
          </button>
        </div>
      </header>
      <HistoryBody isLoading={isLoading} historyFiles={historyFiles} />
    </div>
  );
}

function HistoryBody({ isLoading, historyFiles }: { isLoading: boolean; historyFiles: HistoryFile[] }) {
  if (isLoading) {
    return (
      <div className="flex h-56 items-center justify-center gap-2 rounded-lg border bg-card">
        <LoaderCircle className="size-4 animate-spin text-primary" />
        <span className="text-sm text-muted-foreground">Loading history</span>
      </div>
    );
  }
  if (historyFiles.length === 0) {
    return (
      <div className="flex h-56 flex-col items-center justify-center rounded-lg border border-dashed border-border bg-card text-center">
        <div className="flex size-12 items-center justify-center rounded-lg border bg-background">
          <Clock3 className="size-5 text-muted-foreground" />
        </div>
        <p className="mt-3 text-sm font-semibold text-foreground">No conversions yet</p>
        <p className="mt-1 text-sm text-muted-foreground">Finished PowerPoint files will appear here automatically.</p>
      </div>
    );
  }
  return (
    <ul className="overflow-hidden rounded-lg border bg-card shadow-sm">
      {historyFiles.map((file) => (
        <li key={file.path} className="flex items-center gap-4 border-b px-4 py-3 last:border-b-0">
          <div className="flex size-10 shrink-0 items-center justify-center rounded-md border border-blue-200 bg-blue-50 text-blue-600 dark:border-blue-500/30 dark:bg-blue-500/10 dark:text-blue-200">
            <FileText className="size-5" />
          </div>
          <div className="min-w-0 flex-1">
            <p className="truncate text-sm font-semibold text-foreground" title={file.name}>
              {file.name}
            </p>
            <p className="mt-1 truncate text-xs text-muted-foreground">
              {formatModified(file.modified)} · {formatFileSize(file.size)}
            </p>
          </div>
          <button
            type="button"
            className="inline-flex h-8 items-center gap-1.5 rounded-md border px-3 text-xs font-medium text-foreground transition-colors hover:bg-muted"
            onClick={() => void openHistoryPath(file.path)}
          >
            <ExternalLink className="size-3.5" />
            Open
          </button>
        </li>
      ))}
    </ul>
  );
}
