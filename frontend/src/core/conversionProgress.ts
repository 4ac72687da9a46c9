// Progress of one conversion. The workspace adds a "save" phase of its own.
export type ConversionPhase = "ocr" | "prepare" | "merge" | "done" | "save";

export interface ConversionProgress {
  phase: ConversionPhase;
  message: string;
  current: number;
  total: number;
}

export type ProgressCallback = (progress: ConversionProgress) => void;

// Called in line, before the step that the report announces.
export function reportProgress(
  onProgress: ProgressCallback | undefined,
  phase: ConversionPhase,
  message: string,
  current: number,
  total: number,
): void {
  onProgress?.({ phase, message, current, total });
}
