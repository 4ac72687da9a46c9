import { FileImage, FileText } from "lucide-react";
import { Navigate, useParams } from "react-router";
import { mergeClassNames } from "../ui/mergeClassNames";
import { EngineStatusHeader } from "./EngineStatusHeader";
import { parseSourceKind } from "./sourceKinds";

// The workspace of one source kind. Importing and converting arrive with the conversion screen;
// until then it shows the engine's state above the place where files will be dropped.
export function WorkspacePage() {
  const kind = parseSourceKind(useParams().source);
  if (!kind) return <Navigate to="/workspace/images" replace />;
  const Icon = kind === "pdf" ? FileText : FileImage;
  return (
    <div className="flex h-full flex-col bg-background">
      <EngineStatusHeader />
      <div className="flex flex-1 items-center justify-center overflow-auto p-6">
        <div
          className="flex min-h-[240px] w-full max-w-2xl flex-col items-center justify-center gap-3 rounded-xl border border-dashed bg-card shadow-sm"
          data-testid="workspace-placeholder"
        >
          <div
            className={mergeClassNames(
              "flex size-12 items-center justify-center rounded-xl border",
              kind === "pdf"
                ? "border-blue-200 bg-blue-50 text-blue-600 dark:border-blue-500/30 dark:bg-blue-500/10 dark:text-blue-200"
                : "border-orange-200 bg-orange-50 text-orange-600 dark:border-orange-500/30 dark:bg-orange-500/10 dark:text-orange-200",
            )}
          >
            <Icon className="size-6" />
          </div>
          <p className="text-lg font-semibold tracking-tight text-foreground">
            {kind === "pdf" ? "PDF to PowerPoint" : "Images to PowerPoint"}
          </p>
          <p className="text-sm text-muted-foreground">Importing files comes with the next update.</p>
        </div>
      </div>
    </div>
  );
}
