import { useReducer, type ChangeEvent } from "react";
import { toast } from "sonner";
import { invoke } from "../bridge";
import { convertToPresentation } from "../core/conversionDriver";
import { isPdfFile } from "../core/input/pdfPages";
import type { ErasureMode, ProgressCallback } from "../core/types";
import type { SourceKind } from "../hostApi";
import { recognizeThroughHost } from "../recognizeThroughHost";
import { useSettings } from "../settings/settingsState";
import { errorText } from "../ui/errorText";
import { saveHistoryFile } from "./historyCommands";
import { isImageFile, sortFilesByName } from "./importRules";
import { useOcrEngine } from "./ocrEngineState";
import { renderPdfPages } from "./pdfImport";
import { fileNameOf, saveCopyOf, writePptxToCache } from "./pptxOutput";
import { usePreviewUrls } from "./usePreviewUrls";
import { deriveWorkspace, INITIAL_WORKSPACE, workspaceReducer } from "./workspaceState";

const plural = (count: number, word: string) => `${count} ${word}${count > 1 ? "s" : ""}`;

// Runs the conversion and caches the package. Only the package and the reasons of any erasure
// fallbacks are kept past the conversion, so the recognition results (every erased picture as
// text) can go while the file is written, and only the path, the slide count and those reasons
// leave this function.
async function convertToCache(files: File[], erasureMode: ErasureMode, onProgress: ProgressCallback) {
  const { blob, totalSlides, erasureFallbacks } = await convertToPresentation(
    files,
    erasureMode,
    recognizeThroughHost,
    onProgress,
  );
  const total = files.length;
  onProgress({ phase: "save", message: "Saving PowerPoint...", current: total, total });
  return { outputPath: await writePptxToCache(blob), totalSlides, erasureFallbacks };
}

// The workspace page below its screen: its state, and the operations its controls call. Every
// operation works with the values of the render it was called from; none of them rejects, each
// ends in state and toasts. Work still running when the page goes runs to its end: its state
// changes go nowhere, its files and toasts still come.
export function useWorkspace(routeKind: SourceKind) {
  const engine = useOcrEngine();
  const { erasureMode, historyDirectory } = useSettings();
  const [state, dispatch] = useReducer(workspaceReducer, INITIAL_WORKSPACE);
  const previews = usePreviewUrls();
  const derived = deriveWorkspace(state, engine.ready);

  const loadFiles = (files: File[], kind: SourceKind) => {
    const sorted = sortFilesByName(files);
    const previewUrls = previews.replace(sorted);
    if (previewUrls) dispatch({ type: "loaded", files: sorted, previewUrls, kind });
  };

  const runPreparing = async (message: string, step: () => Promise<void>) => {
    dispatch({ type: "preparing", message, percent: 0 });
    try {
      await step();
    } catch (failure) {
      toast.error(errorText(failure));
    } finally {
      dispatch({ type: "preparingEnded" });
    }
  };

  const importImages = (files: File[]) => {
    const images = files.filter(isImageFile);
    if (images.length === 0) toast.error("Choose one or more image files");
    else loadFiles(images, "images");
  };

  const importPdf = async (files: File[]) => {
    if (files.length !== 1 || !isPdfFile(files[0])) {
      toast.error("Choose exactly one PDF file");
      return;
    }
    await runPreparing("Analyzing PDF...", async () => {
      const pages = await renderPdfPages(files[0], (message, percent) =>
        dispatch({ type: "preparing", message, percent }),
      );
      loadFiles(pages, "pdf");
      toast.success(`Loaded ${plural(pages.length, "page")} from PDF`);
    });
  };

  // The route's kind alone decides the path, whatever is loaded and whatever the files are.
  const importFiles = async (files: File[]) => {
    if (state.isPreparing) return;
    if (routeKind === "pdf") await importPdf(files);
    else importImages(files);
  };

  const handleFileInput = async (event: ChangeEvent<HTMLInputElement>) => {
    const files = [...(event.target.files ?? [])];
    // Choosing the same file again must raise a new change.
    event.target.value = "";
    if (files.length > 0) await importFiles(files);
  };

  const clearFiles = () => {
    previews.revokeAll();
    dispatch({ type: "cleared" });
  };

  const startConversion = async () => {
    if (!derived.canConvert) return;
    const kind = state.loadedSourceKind ?? routeKind;
    dispatch({ type: "conversionStarted" });
    let output: Awaited<ReturnType<typeof convertToCache>>;
    try {
      output = await convertToCache(state.importedFiles, erasureMode, (progress) =>
        dispatch({ type: "conversionProgress", progress }),
      );
    } catch (failure) {
      dispatch({ type: "conversionFailed", message: errorText(failure) });
      toast.error(errorText(failure));
      return;
    }
    try {
      await saveHistoryFile(output.outputPath, historyDirectory, kind);
    } catch (failure) {
      toast.error(`History save failed: ${errorText(failure)}`);
    }
    const { outputPath, totalSlides, erasureFallbacks } = output;
    dispatch({ type: "conversionDone", outputPath, totalSlides });
    toast.success(`Converted ${plural(totalSlides, "slide")}`);
    if (erasureFallbacks.length > 0) {
      toast.warning(
        `Precise erasure was unavailable for ${erasureFallbacks.length} of ${plural(totalSlides, "slide")}; ` +
          `standard erasure was used: ${erasureFallbacks[0]}`,
      );
    }
  };

  const openInOffice = async () => {
    if (!state.outputPath) return;
    try {
      await invoke("open_file", { path: state.outputPath });
    } catch (failure) {
      toast.error(`Failed to open: ${errorText(failure)}`);
    }
  };

  const saveAs = async () => {
    if (state.isSaving) return;
    dispatch({ type: "saving", isSaving: true });
    try {
      const target = await saveCopyOf(state.outputPath);
      if (target) toast.success(`Saved to ${fileNameOf(target)}`);
    } catch (failure) {
      toast.error(errorText(failure));
    } finally {
      dispatch({ type: "saving", isSaving: false });
    }
  };

  const select = (index: number) => dispatch({ type: "selected", index });

  return {
    ...state,
    ...derived,
    engine,
    importFiles,
    handleFileInput,
    clearFiles,
    startConversion,
    openInOffice,
    saveAs,
    select,
  };
}

export type Workspace = ReturnType<typeof useWorkspace>;
