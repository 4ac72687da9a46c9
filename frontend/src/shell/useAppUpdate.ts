import { useEffect, useState } from "react";
import { toast } from "sonner";
import { errorText } from "../ui/errorText";
import {
  checkForUpdate,
  currentInstall,
  isNoManifestError,
  startInstall,
  subscribeInstall,
  type InstallProgress,
  type Update,
} from "./appUpdate";

export type UpdateState = "idle" | "checking" | "current" | "available" | "updating" | "error";

interface UpdateRow {
  updateState: UpdateState;
  updateLabel: string;
  availableUpdate: Update | null;
}

const BUTTON_LABELS: Record<UpdateState, string> = {
  idle: "Check Update",
  checking: "Checking...",
  current: "Check Update",
  available: "Update",
  updating: "Updating...",
  error: "Check Update",
};

const IDLE: UpdateRow = { updateState: "idle", updateLabel: "Ready to check", availableUpdate: null };

// What an install shows in the row; the update object stays as it was. After the restart request
// the row stays as it is until the process ends.
function withInstall(row: UpdateRow, progress: InstallProgress): UpdateRow {
  if (progress.phase === "failed") return { ...row, updateState: "error", updateLabel: "Update failed" };
  if (progress.phase === "finished") return row;
  return { ...row, updateState: "updating", updateLabel: progress.label };
}

// The "App Update" row's state and its button's action. The row starts afresh on every visit of
// the settings screen, except while an install runs: then it shows that install until it ends.
export function useAppUpdate() {
  const [row, setRow] = useState<UpdateRow>(() => {
    const running = currentInstall();
    return running ? withInstall(IDLE, running) : IDLE;
  });

  useEffect(() => subscribeInstall((progress) => setRow((previous) => withInstall(previous, progress))), []);

  const isUpdateBusy = row.updateState === "checking" || row.updateState === "updating";

  const runUpdateAction = async () => {
    if (isUpdateBusy) return;
    if (row.updateState === "available" && row.availableUpdate) {
      startInstall(row.availableUpdate);
      return;
    }
    setRow({ updateState: "checking", updateLabel: "Checking for updates", availableUpdate: null });
    try {
      const update = await checkForUpdate();
      if (!update) {
        setRow({ updateState: "current", updateLabel: "Up to date", availableUpdate: null });
        toast.success("Vellumorix is up to date");
        return;
      }
      setRow({ updateState: "available", updateLabel: `Version ${update.version} available`, availableUpdate: update });
      toast.info(`Update ${update.version} is available`);
    } catch (failure) {
      if (isNoManifestError(failure)) {
        setRow({ updateState: "current", updateLabel: "No update manifest", availableUpdate: null });
        toast.info("No update manifest is published yet");
        return;
      }
      setRow({ updateState: "error", updateLabel: "Check failed", availableUpdate: null });
      toast.error(`Failed to check updates: ${errorText(failure)}`);
    }
  };

  return {
    updateState: row.updateState,
    updateLabel: row.updateLabel,
    updateButtonLabel: BUTTON_LABELS[row.updateState],
    isUpdateBusy,
    runUpdateAction,
  };
}
