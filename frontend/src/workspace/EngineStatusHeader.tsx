import { mergeClassNames } from "../ui/mergeClassNames";
import { useOcrEngine } from "./ocrEngineState";

// The workspace's header as far as the engine goes: its status line, the setup's progress and
// the Retry of a failed setup step. Progress of the eraser install is not shown here.
export function EngineStatusHeader() {
  const { ready, message, setupProgress, retrySetup } = useOcrEngine();
  const visibleSetupProgress = setupProgress && setupProgress.phase !== "lama" ? setupProgress : null;
  const statusText = visibleSetupProgress
    ? visibleSetupProgress.message
    : ready
      ? null
      : message || "Starting local OCR engine";
  const failed = visibleSetupProgress?.state === "failed";
  const dotClass = failed ? "bg-destructive" : ready ? "bg-emerald-500" : "bg-amber-500";

  return (
    <header className="flex h-14 shrink-0 items-center justify-between gap-4 border-b bg-card px-5">
      {statusText ? (
        <div className="flex min-w-0 flex-1 flex-col justify-center">
          <div
            className="flex items-center gap-2 text-xs font-medium text-muted-foreground"
            data-testid="engine-status"
          >
            <span className={mergeClassNames("size-2 shrink-0 rounded-full", dotClass)} />
            <span className="max-w-[520px] truncate" title={statusText}>
              {statusText}
            </span>
            {visibleSetupProgress && <span className="tabular-nums">{visibleSetupProgress.percent}%</span>}
          </div>
          {visibleSetupProgress && !failed && (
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
      {failed && (
        <button
          type="button"
          className="h-8 rounded-md border bg-background px-3 text-xs font-medium transition-colors hover:bg-muted"
          onClick={() => void retrySetup().catch(() => {})}
        >
          Retry
        </button>
      )}
    </header>
  );
}
