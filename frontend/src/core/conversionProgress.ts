import type { ConversionPhase, ProgressCallback } from "./types";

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
