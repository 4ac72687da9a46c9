import type { SetupProgress } from "../hostApi";
import type { ConversionStatus } from "./workspaceState";

// The workspace header's status line and dot. Each is the first case that applies, in order;
// the two are chosen apart, so the text may come from one case and the colour from another.

export interface HeaderInputs {
  isPreparing: boolean;
  preparingMessage: string;
  conversionStatus: ConversionStatus;
  conversionMessage: string | undefined;
  visibleSetupProgress: SetupProgress | null;
  engineReady: boolean;
  engineMessage: string;
}

// The engine's setup as this screen shows it: the eraser's install is never shown here.
export function visibleSetupProgressOf(setupProgress: SetupProgress | null): SetupProgress | null {
  return setupProgress && setupProgress.phase !== "lama" ? setupProgress : null;
}

// Null for no status line.
export function headerStatusText(inputs: HeaderInputs): string | null {
  if (inputs.isPreparing) return inputs.preparingMessage || "Preparing pages...";
  switch (inputs.conversionStatus) {
    case "processing":
      return inputs.conversionMessage || "Processing...";
    case "done":
      return "PowerPoint is ready";
    case "error":
      return inputs.conversionMessage || "Conversion failed";
  }
  if (inputs.visibleSetupProgress) return inputs.visibleSetupProgress.message;
  if (inputs.engineReady) return null;
  return inputs.engineMessage || "Starting local OCR engine";
}

export function statusDotClass(inputs: HeaderInputs): string {
  if (inputs.conversionStatus === "error" || inputs.visibleSetupProgress?.state === "failed") return "bg-destructive";
  if (inputs.isPreparing || inputs.conversionStatus === "processing") return "bg-primary";
  if (inputs.engineReady) return "bg-emerald-500";
  return "bg-amber-500";
}
