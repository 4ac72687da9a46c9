import { LoaderCircle } from "lucide-react";
import { useEffect, useRef } from "react";
import { Navigate, useParams } from "react-router";
import type { SourceKind } from "../hostApi";
import { mergeClassNames } from "../ui/mergeClassNames";
import { DropZone } from "./DropZone";
import { PreviewPanel } from "./PreviewPanel";
import { parseSourceKind, SOURCE_KINDS } from "./sourceKinds";
import { ThumbnailStrip } from "./ThumbnailStrip";
import { useWorkspace, type Workspace } from "./useWorkspace";
import { WorkspaceActions } from "./WorkspaceActions";
import { WorkspaceHeader } from "./WorkspaceHeader";

// The workspace of the route "/workspace/:source". Both sources share one mounted page, so
// moving between them keeps what is loaded; any other source goes to the image workspace.
export function WorkspacePage() {
  const routeKind = parseSourceKind(useParams().source);
  useEffect(() => {
    console.debug("[desktop-beta] local processing ready", { pipeline: "local document pages to pptx" });
  }, []);
  if (!routeKind) return <Navigate to="/workspace/images" replace />;
  return <Workspace routeKind={routeKind} />;
}

function Workspace({ routeKind }: { routeKind: SourceKind }) {
  const workspace = useWorkspace(routeKind);
  const fileInputRef = useRef<HTMLInputElement>(null);
  return (
    <div className="flex h-full flex-col bg-background">
      <input
        ref={fileInputRef}
        type="file"
        className="hidden"
        accept={SOURCE_KINDS[routeKind].accept}
        multiple={routeKind === "images"}
        onChange={(event) => void workspace.handleFileInput(event)}
        data-testid="file-input"
      />
      <WorkspaceHeader workspace={workspace} />
      <div className="min-h-0 flex-1 overflow-hidden">
        {workspace.importedFiles.length === 0 ? (
          <EmptyWorkspace workspace={workspace} routeKind={routeKind} onPick={() => fileInputRef.current?.click()} />
        ) : (
          <div className="flex h-full">
            <section className="flex min-w-0 flex-1 flex-col">
              <PreviewPanel workspace={workspace} />
              <WorkspaceActions workspace={workspace} />
            </section>
            {workspace.slideCount > 1 && <ThumbnailStrip workspace={workspace} />}
          </div>
        )}
      </div>
    </div>
  );
}

interface EmptyWorkspaceProps {
  workspace: Workspace;
  routeKind: SourceKind;
  // Opens the file chooser of the page's hidden input.
  onPick: () => void;
}

function EmptyWorkspace({ workspace, routeKind, onPick }: EmptyWorkspaceProps) {
  const config = SOURCE_KINDS[routeKind];
  const { isPreparing, preparingMessage, preparingPercent } = workspace;
  const Icon = config.emptyIcon;
  return (
    <div className="flex h-full items-center justify-center overflow-auto p-6">
      <div className="w-full max-w-2xl">
        <DropZone onFiles={(files) => void workspace.importFiles(files)} accept={config.accept} className="flex">
          <button
            type="button"
            disabled={isPreparing}
            onClick={onPick}
            className="flex min-h-[240px] w-full flex-col items-center justify-center gap-3 rounded-xl border border-dashed border-border bg-card px-6 shadow-sm transition-colors hover:border-primary/50 hover:bg-muted/35 disabled:pointer-events-none disabled:opacity-70"
          >
            <span
              className={mergeClassNames(
                "flex size-12 items-center justify-center rounded-xl border",
                config.accentClass,
              )}
            >
              {isPreparing ? <LoaderCircle className="size-6 animate-spin" /> : <Icon className="size-6" />}
            </span>
            <span className="text-lg font-semibold tracking-tight text-foreground">
              {isPreparing ? "Preparing pages" : config.actionTitle}
            </span>
            <span className="text-sm text-muted-foreground">{isPreparing ? preparingMessage : config.dropHint}</span>
            {isPreparing && preparingPercent !== null && (
              <span
                className="-mt-1 block h-1.5 w-full max-w-xs overflow-hidden rounded-full bg-muted"
                role="progressbar"
                aria-valuenow={preparingPercent}
                aria-valuemin={0}
                aria-valuemax={100}
              >
                <span
                  className="block h-full rounded-full bg-primary transition-[width] duration-300"
                  style={{ width: `${preparingPercent}%` }}
                />
              </span>
            )}
          </button>
        </DropZone>
      </div>
    </div>
  );
}
