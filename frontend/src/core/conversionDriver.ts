import { reportProgress } from "./conversionProgress";
import { readFileAsBase64 } from "./input/fileReading";
import { erasureFallbackOf, firstPage, isUsableOcrResult } from "./ocr/ocrResult";
import { composePresentation } from "./presentation/composition";
import type { ConversionResult, ErasureMode, OcrResult, ProgressCallback, Recognizer } from "./types";

export const UNUSABLE_OCR_RESULT = "Local OCR did not return a usable result";

// The recogniser's rejection is passed on as it is: the caller's recogniser already gives an
// Error carrying the text the user should see.
export async function recognizeFile(file: File, erasureMode: ErasureMode, recognize: Recognizer): Promise<OcrResult> {
  const base64 = await readFileAsBase64(file);
  const answer = await recognize({ file: base64, filename: file.name, erasureMode });
  if (!isUsableOcrResult(answer)) throw new Error(UNUSABLE_OCR_RESULT);
  return answer;
}

// Files are recognised strictly one after another so the OCR server works on a single image
// at a time; any failure ends the conversion before anything is composed.
export async function convertToPresentation(
  files: readonly File[],
  erasureMode: ErasureMode,
  recognize: Recognizer,
  onProgress?: ProgressCallback,
): Promise<ConversionResult> {
  const total = files.length;
  const ocrResults: OcrResult[] = [];
  for (const [index, file] of files.entries()) {
    const current = index + 1;
    reportProgress(onProgress, "ocr", `Recognizing text ${current}/${total}`, current, total);
    ocrResults.push(await recognizeFile(file, erasureMode, recognize));
  }
  const { blob, totalSlides } = await composePresentation(files, ocrResults, onProgress);
  const erasureFallbacks = ocrResults.flatMap((result) => erasureFallbackOf(firstPage(result)) ?? []);
  return { blob, totalSlides, ocrResults, erasureFallbacks };
}
