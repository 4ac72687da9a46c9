import { X } from "lucide-react";
import { mergeClassNames } from "../ui/mergeClassNames";
import type { Workspace } from "./useWorkspace";
import { headerStatusText, statusDotClass, visibleSetupProgressOf, type HeaderInputs } from "./workspaceStatus";

// The workspace's header: the status line of the import, the conversion or the engine with the
// setup's progress, and on the right Retry for a failed setup step and Clear.
export function WorkspaceHeader({ workspace }: { workspace: Workspace }) {
  const { engine } = workspace;
  const visibleSetupProgress = visibleSetupProgressOf(engine.setupProgress);
  const inputs: HeaderInputs = {
    isPreparing: workspace.isPreparing,
    preparingMessage: workspace.preparingMessage,
    conversionStatus: workspace.conversionStatus,
    conversionMessage: workspace.conversionProgress?.message,
    visibleSetupProgress,
    engineReady: engine.ready,
    engineMessage: engine.message,
  };
  const statusText = headerStatusText(inputs);
  const setupFailed = visibleSetupProgress?.state === "failed";
  const canClear = workspace.importedFiles.length > 0 && !workspace.isBusy;

  return (
    <header className="flex h-14 shrink-0 items-center justify-between gap-4 border-b bg-card px-5">
      {statusText ? (
        <div className="flex min-w-0 flex-1 flex-col justify-center">
          <div
            className="flex items-center gap-2 text-xs font-medium text-muted-foreground"
            data-testid="engine-status"
          >
            <span className={mergeClassNames("size-2 shrink-0 rounded-full", statusDotClass(inputs))} />
            <span className="max-w-[520px] truncate" title={statusText}>
              {statusText}
            </span>
            {visibleSetupProgress && <span className="tabular-nums">{visibleSetupProgress.percent}%</span>}
          </div>
          {visibleSetupProgress && !setupFailed && (
            <div className="mt-1 h-1 w-full max-w-md overflow-hidden rounded-full bg-muted">
              <div
                className="h-full rounded-full bg-primary transition-[width] duration-300"
                style={{ width: `${Math.max(0, Math.min(100, visibleSetupProgress.percent))}%` }}
              />
            </div>
          )}
        </div>
      ) : (
        <div className="flex-1" />
      )}
      <div className="flex shrink-0 items-center gap-2">
        {setupFailed && (
          <button
            type="button"
            className="h-8 rounded-md border bg-background px-3 text-xs font-medium text-foreground transition-colors hover:bg-muted"
            // A failed retry shows nothing here: the next status or progress tells the story.
            onClick={() => void engine.retrySetup().catch(() => {})}
          >
            Retry
          </button>
        )}
        {canClear && (
          <button
            type="button"
            aria-label="Clear imported files"
            title="Clear imported files"
            className="group flex size-8 items-center justify-center rounded-md border transition-colors hover:bg-muted"
            onClick={workspace.clearFiles}
          >
            <X className="size-4 text-muted-foreground transition-colors group-hover:text-foreground" />
          </button>
        )}
      </div>
    </header>
  );
}
