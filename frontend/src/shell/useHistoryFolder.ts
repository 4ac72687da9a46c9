import { useEffect, useState } from "react";
import { toast } from "sonner";
import { openDialog } from "../hostPlugins";
import { errorText } from "../ui/errorText";
import { getHistoryDirectory } from "../workspace/historyCommands";
import { useSettings } from "../settings/settingsState";

// The folder row: the history folder in use as the host resolves it, and choosing another one.
export function useHistoryFolder() {
  const { historyDirectory, setHistoryDirectory } = useSettings();
  const [resolvedHistoryDirectory, setResolvedHistoryDirectory] = useState("");

  useEffect(() => {
    // Only the answer for the folder now stored counts; an earlier one arriving late does not.
    let current = true;
    getHistoryDirectory(historyDirectory).then(
      (folder) => current && setResolvedHistoryDirectory(folder),
      () => current && setResolvedHistoryDirectory(historyDirectory ?? ""),
    );
    return () => {
      current = false;
    };
  }, [historyDirectory]);

  const chooseHistoryDirectory = async () => {
    let chosen: string | string[] | null;
    try {
      chosen = await openDialog({ directory: true, multiple: false, title: "Choose history folder" });
    } catch (failure) {
      console.debug("[desktop-beta] history folder dialog failed", failure);
      return;
    }
    const folder = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!folder) return;
    try {
      setHistoryDirectory(folder);
    } catch (failure) {
      // In use for this session, but the storage refused to keep it for the next start.
      toast.error(errorText(failure));
    }
  };

  return {
    folderInUse: resolvedHistoryDirectory || historyDirectory || undefined,
    chooseHistoryDirectory,
  };
}
