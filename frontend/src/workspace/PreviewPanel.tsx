import { ChevronLeft, ChevronRight, CircleCheckBig, FileImage, LoaderCircle } from "lucide-react";
import type { Workspace } from "./useWorkspace";

const NAV_BUTTON =
  "absolute top-1/2 flex size-8 -translate-y-1/2 items-center justify-center rounded-md border bg-background/90 text-foreground shadow-sm backdrop-blur transition-colors hover:bg-muted disabled:opacity-30";

const SEPARATOR = <span className="size-1 shrink-0 rounded-full bg-muted-foreground/40" aria-hidden="true" />;

// The previewed slide in its card: the picture whole in a frame, the finished badge, the
// previous and next buttons, and a footer with the progress or the outlook.
export function PreviewPanel({ workspace }: { workspace: Workspace }) {
  const { selectedIndex, slideCount, currentPreview, conversionStatus, isProcessing } = workspace;
  const slideNumber = selectedIndex + 1;
  return (
    <div className="min-h-0 flex-1 overflow-auto p-6">
      <div className="flex h-full min-h-[420px] flex-col rounded-lg border bg-card shadow-sm">
        <div className="flex items-center justify-between gap-3 border-b px-4 py-3">
          <p className="text-sm font-semibold text-foreground">Preview</p>
          <p className="text-xs text-muted-foreground" data-testid="slide-position">
            Slide {slideNumber} of {slideCount}
          </p>
        </div>
        <div className="min-h-0 flex-1 p-4">
          <div
            className="relative flex h-full w-full items-center justify-center overflow-hidden rounded-md border bg-muted/30"
            style={{ aspectRatio: "16 / 9" }}
          >
            {currentPreview ? (
              <img
                src={currentPreview}
                alt={`Slide ${slideNumber}`}
                decoding="async"
                className="absolute inset-0 h-full w-full object-contain"
              />
            ) : (
              <FileImage className="size-16 text-muted-foreground/30" />
            )}
            {conversionStatus === "done" && (
              // The dark look's tint is nearly clear, so a backdrop keeps the badge legible over a
              // light picture.
              <span className="absolute right-4 top-4 rounded-full bg-background/80 shadow-sm backdrop-blur">
                <span className="inline-flex items-center gap-1.5 rounded-full border border-emerald-200 bg-emerald-50 px-3 py-1 text-sm font-medium text-emerald-700 dark:border-emerald-400/30 dark:bg-emerald-400/10 dark:text-emerald-200">
                  <CircleCheckBig className="size-4" />
                  PowerPoint is ready
                </span>
              </span>
            )}
            {slideCount > 1 && !isProcessing && (
              <>
                <button
                  type="button"
                  aria-label="Previous slide"
                  className={`${NAV_BUTTON} left-3`}
                  disabled={selectedIndex === 0}
                  onClick={() => workspace.select(selectedIndex - 1)}
                >
                  <ChevronLeft className="size-4" />
                </button>
                <button
                  type="button"
                  aria-label="Next slide"
                  className={`${NAV_BUTTON} right-3`}
                  disabled={selectedIndex === slideCount - 1}
                  onClick={() => workspace.select(selectedIndex + 1)}
                >
                  <ChevronRight className="size-4" />
                </button>
              </>
            )}
          </div>
        </div>
        <div
          className="flex min-h-[46px] items-center border-t px-4 text-xs text-muted-foreground"
          data-testid="preview-footer"
        >
          {workspace.isBusy ? <BusyLine workspace={workspace} /> : <OutlookLine workspace={workspace} />}
        </div>
      </div>
    </div>
  );
}

function BusyLine({ workspace }: { workspace: Workspace }) {
  const { isPreparing, preparingPercent, preparingMessage, conversionProgress, slideCount } = workspace;
  const counter = isPreparing
    ? `${preparingPercent ?? 0}%`
    : `${conversionProgress?.current ?? 0} / ${conversionProgress?.total ?? slideCount}`;
  const message = isPreparing ? preparingMessage : conversionProgress?.message || "Processing...";
  return (
    <div className="flex w-full min-w-0 items-center gap-3">
      <LoaderCircle className="size-4 shrink-0 animate-spin text-primary" />
      <span className="shrink-0 tabular-nums">{counter}</span>
      {SEPARATOR}
      <span className="min-w-0 truncate font-medium text-foreground">{message}</span>
    </div>
  );
}

function OutlookLine({ workspace }: { workspace: Workspace }) {
  const outlook =
    workspace.conversionStatus === "done"
      ? "PowerPoint is ready"
      : workspace.loadedSourceKind === "pdf"
        ? "PDF pages will be rebuilt into one PowerPoint file"
        : "One merged PowerPoint file will be created";
  return (
    <div className="flex w-full min-w-0 items-center justify-center gap-2">
      <span className="shrink-0 tabular-nums">
        {workspace.selectedIndex + 1} / {workspace.slideCount}
      </span>
      {SEPARATOR}
      <span className="truncate">{outlook}</span>
    </div>
  );
}
