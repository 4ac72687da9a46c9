import { toast } from "sonner";
import { checkUpdate, relaunch, type Update } from "../hostPlugins";
import { errorText } from "../ui/errorText";

// The update flow's operations: the check, the install with its progress labels and the restart,
// and the one install that may run at a time.

export type { Update };

// The time a check is allowed.
export const UPDATE_CHECK_TIMEOUT_MS = 30000;

// What installUpdate reports: a whole percent (null when no share can be given) and the label.
export interface UpdateProgress {
  percent: number | null;
  label: string;
}

// The updater's words when the endpoint answered without a valid release manifest, which means
// that no release is published yet. A server that cannot be reached says something else.
export function isNoManifestError(failure: unknown): boolean {
  return errorText(failure).includes("Could not fetch a valid release JSON");
}

// The update when the published release is newer than this program, null when it is not.
export function checkForUpdate(): Promise<Update | null> {
  return checkUpdate(UPDATE_CHECK_TIMEOUT_MS);
}

// Downloads, verifies and installs the update, then asks for the restart. The percent never
// reaches 100 while downloading, so "Downloading 100%" is never shown: 100 comes with "Installing".
export async function installUpdate(update: Update, onProgress?: (progress: UpdateProgress) => void): Promise<void> {
  let downloaded = 0;
  let total: number | null = null;
  const report = (percent: number | null, label: string) => onProgress?.({ percent, label });
  await update.downloadAndInstall((event) => {
    switch (event.event) {
      case "Started":
        downloaded = 0;
        total = event.data.contentLength ?? null;
        report(null, "Starting download");
        break;
      case "Progress": {
        downloaded += event.data.chunkLength;
        if (total === null || total <= 0) {
          report(null, "Downloading");
          break;
        }
        const percent = Math.round(Math.min(99, (downloaded / total) * 100));
        report(percent, `Downloading ${percent}%`);
        break;
      }
      default:
        report(100, "Installing");
    }
  });
  await relaunch();
}

// The install that runs, kept beyond the settings screen's life: a screen opened while it runs
// shows it, and no second install starts beside it. "finished" comes once the restart was asked
// for; the screens that show the install then keep showing it until the process ends.
export interface InstallProgress {
  phase: "running" | "finished" | "failed";
  label: string;
}

let install: InstallProgress | null = null;
const installListeners = new Set<(progress: InstallProgress) => void>();

function publish(progress: InstallProgress) {
  install = progress.phase === "running" ? progress : null;
  installListeners.forEach((listener) => listener(progress));
}

export function currentInstall(): InstallProgress | null {
  return install;
}

// Calls `listener` at each change of the install; returns the function that stops it.
export function subscribeInstall(listener: (progress: InstallProgress) => void): () => void {
  installListeners.add(listener);
  return () => installListeners.delete(listener);
}

// Starts installing the update unless an install already runs. Its failure is shown once as a
// toast, whichever screen is open by then.
export function startInstall(update: Update): void {
  if (install) return;
  publish({ phase: "running", label: `Installing ${update.version}` });
  installUpdate(update, ({ label }) => publish({ phase: "running", label })).then(
    () => publish({ phase: "finished", label: install?.label ?? "Installing" }),
    (failure: unknown) => {
      publish({ phase: "failed", label: "Update failed" });
      toast.error(`Failed to update: ${errorText(failure)}`);
    },
  );
}
