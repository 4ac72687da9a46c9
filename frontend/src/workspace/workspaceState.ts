import type { ConversionProgress } from "../core/types";
import type { SourceKind } from "../hostApi";

// The workspace page's state: the imported files with their previews, the running import step,
// the last conversion and its output, the previewed slide and a running Save As.

export type ConversionStatus = "idle" | "processing" | "done" | "error";

export interface WorkspaceState {
  // Sorted by name; for a PDF, its page images.
  importedFiles: File[];
  // One object URL per imported file, in the same order.
  previewUrls: string[];
  loadedSourceKind: SourceKind | null;
  conversionStatus: ConversionStatus;
  conversionProgress: ConversionProgress | null;
  // The cached presentation; set exactly while the status is "done".
  outputPath: string | null;
  selectedIndex: number;
  isSaving: boolean;
  isPreparing: boolean;
  preparingMessage: string;
  preparingPercent: number | null;
}

export const INITIAL_WORKSPACE: WorkspaceState = {
  importedFiles: [],
  previewUrls: [],
  loadedSourceKind: null,
  conversionStatus: "idle",
  conversionProgress: null,
  outputPath: null,
  selectedIndex: 0,
  isSaving: false,
  isPreparing: false,
  preparingMessage: "",
  preparingPercent: null,
};

export type WorkspaceAction =
  | { type: "loaded"; files: File[]; previewUrls: string[]; kind: SourceKind }
  | { type: "cleared" }
  | { type: "preparing"; message: string; percent: number }
  | { type: "preparingEnded" }
  | { type: "selected"; index: number }
  | { type: "conversionStarted" }
  | { type: "conversionProgress"; progress: ConversionProgress }
  | { type: "conversionDone"; outputPath: string; totalSlides: number }
  | { type: "conversionFailed"; message: string }
  | { type: "saving"; isSaving: boolean };

const NO_CONVERSION = {
  conversionStatus: "idle",
  conversionProgress: null,
  outputPath: null,
  selectedIndex: 0,
} as const;

const NOT_PREPARING = { isPreparing: false, preparingMessage: "", preparingPercent: null } as const;

export function workspaceReducer(state: WorkspaceState, action: WorkspaceAction): WorkspaceState {
  switch (action.type) {
    case "loaded":
      return {
        ...state,
        ...NO_CONVERSION,
        importedFiles: action.files,
        previewUrls: action.previewUrls,
        loadedSourceKind: action.kind,
      };
    case "cleared":
      return {
        ...state,
        ...NO_CONVERSION,
        ...NOT_PREPARING,
        importedFiles: [],
        previewUrls: [],
        loadedSourceKind: null,
      };
    case "preparing":
      return { ...state, isPreparing: true, preparingMessage: action.message, preparingPercent: action.percent };
    case "preparingEnded":
      return { ...state, ...NOT_PREPARING };
    case "selected":
      return {
        ...state,
        selectedIndex: Math.max(0, Math.min(state.importedFiles.length - 1, action.index)),
      };
    case "conversionStarted":
      return { ...state, conversionStatus: "processing", outputPath: null };
    case "conversionProgress":
      return { ...state, conversionProgress: action.progress };
    case "conversionDone": {
      const total = action.totalSlides;
      return {
        ...state,
        conversionStatus: "done",
        outputPath: action.outputPath,
        conversionProgress: { phase: "done", message: "PowerPoint is ready", current: total, total },
      };
    }
    case "conversionFailed":
      return {
        ...state,
        conversionStatus: "error",
        conversionProgress: { phase: "merge", message: action.message, current: 0, total: state.importedFiles.length },
      };
    case "saving":
      return { ...state, isSaving: action.isSaving };
  }
}

export interface WorkspaceDerived {
  isProcessing: boolean;
  // An import step or a conversion runs; a Save As does not count.
  isBusy: boolean;
  canConvert: boolean;
  slideCount: number;
  currentPreview: string | null;
}

export function deriveWorkspace(state: WorkspaceState, engineReady: boolean): WorkspaceDerived {
  const isProcessing = state.conversionStatus === "processing";
  const isBusy = state.isPreparing || isProcessing;
  return {
    isProcessing,
    isBusy,
    canConvert: state.importedFiles.length > 0 && engineReady && !isBusy,
    slideCount: state.importedFiles.length,
    currentPreview: state.previewUrls[state.selectedIndex] ?? null,
  };
}
