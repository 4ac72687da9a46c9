import { Download, ExternalLink, LoaderCircle, Sparkles } from "lucide-react";
import type { Workspace } from "./useWorkspace";

const PILL_BUTTON =
  "inline-flex h-9 items-center gap-2 rounded-full bg-black px-5 text-sm font-semibold text-white transition-colors hover:bg-gray-900 disabled:pointer-events-none disabled:opacity-50 dark:bg-white dark:text-black dark:hover:bg-white/90";

// The bar under the preview: Convert before a conversion, Open in Office and Save As after one.
export function WorkspaceActions({ workspace }: { workspace: Workspace }) {
  const { conversionStatus, outputPath, isSaving, canConvert, engine } = workspace;
  const hasOutput = conversionStatus === "done" && outputPath !== null;
  const convertTitle = engine.ready ? undefined : engine.message;
  return (
    <div className="flex h-16 shrink-0 items-center justify-end gap-3 border-t bg-card/80 px-6">
      {conversionStatus === "idle" && (
        // A disabled button takes no pointer, so its wrapper carries the engine's reason too.
        <span title={convertTitle}>
          <button
            type="button"
            className={PILL_BUTTON}
            disabled={!canConvert}
            title={convertTitle}
            onClick={() => void workspace.startConversion()}
          >
            <Sparkles className="size-4" />
            Convert to PowerPoint
          </button>
        </span>
      )}
      {hasOutput && (
        <>
          <button type="button" className={PILL_BUTTON} onClick={() => void workspace.openInOffice()}>
            <ExternalLink className="size-4" />
            Open in Office
          </button>
          <button
            type="button"
            className="inline-flex h-9 items-center gap-2 rounded-md border bg-card px-4 text-sm font-medium text-foreground shadow-sm transition-colors hover:bg-muted disabled:opacity-60"
            disabled={isSaving}
            onClick={() => void workspace.saveAs()}
          >
            {isSaving ? <LoaderCircle className="size-4 animate-spin" /> : <Download className="size-4" />}
            {isSaving ? "Saving..." : "Save As"}
          </button>
        </>
      )}
    </div>
  );
}
