import { invoke } from "../bridge";
import { reportProgress } from "./conversionProgress";
import { readFileAsBase64 } from "./input/fileReading";
import { isUsableOcrResult } from "./ocr/ocrResult";
import { composePresentation } from "./presentation/composition";
import type { ConversionResult, ErasureMode, OcrResult, ProgressCallback, RecognizeArgs } from "./types";

export const UNUSABLE_OCR_RESULT = "Local OCR did not return a usable result";

// The local_ocr_recognize command; injectable so the driver can run without the desktop host.
export type RecognizeCommand = (args: RecognizeArgs) => Promise<unknown>;

export const recognizeThroughHost: RecognizeCommand = (args) => invoke("local_ocr_recognize", { ...args });

// The host rejects with a bare text; callers get one Error carrying that text unchanged.
function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

export async function recognizeFile(
  file: File,
  erasureMode: ErasureMode,
  recognize: RecognizeCommand = recognizeThroughHost,
): Promise<OcrResult> {
  const base64 = await readFileAsBase64(file);
  let answer: unknown;
  try {
    answer = await recognize({ file: base64, filename: file.name, erasureMode });
  } catch (reason) {
    throw asError(reason);
  }
  if (!isUsableOcrResult(answer)) throw new Error(UNUSABLE_OCR_RESULT);
  return answer;
}

// Files are recognised strictly one after another so the OCR server works on a single image
// at a time; any failure ends the conversion before anything is composed.
export async function convertToPresentation(
  files: readonly File[],
  erasureMode: ErasureMode,
  onProgress?: ProgressCallback,
  recognize: RecognizeCommand = recognizeThroughHost,
): Promise<ConversionResult> {
  const total = files.length;
  const ocrResults: OcrResult[] = [];
  for (const [index, file] of files.entries()) {
    const current = index + 1;
    reportProgress(onProgress, "ocr", `Recognizing text ${current}/${total}`, current, total);
    ocrResults.push(await recognizeFile(file, erasureMode, recognize));
  }
  const { blob, totalSlides } = await composePresentation(files, ocrResults, onProgress);
  return { blob, totalSlides, ocrResults };
}
