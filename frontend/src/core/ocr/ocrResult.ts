import { isAbsentMember, trimText } from "../layout/textMeasures";
import type { ImageSize, OcrLine, OcrPage, OcrResult } from "../types";

// Reading a recognition result: which answers are usable, and which of their members place text.

export const MIN_LINE_CONFIDENCE = 0.25;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isUsableOcrResult(answer: unknown): answer is OcrResult {
  return isRecord(answer) && answer.status === "ok";
}

// Only the first page is read.
export function firstPage(result: OcrResult | undefined): OcrPage | undefined {
  const pages = result?.pages;
  if (!Array.isArray(pages) || !isRecord(pages[0])) return undefined;
  return pages[0];
}

function givenMeasure(value: unknown): number | undefined {
  return typeof value === "number" && !isAbsentMember(value) ? value : undefined;
}

// Width and height fall back to the image file's own size independently of each other.
export function pageSourceSize(page: OcrPage | undefined, natural: ImageSize): ImageSize {
  return {
    width: givenMeasure(page?.width) ?? natural.width,
    height: givenMeasure(page?.height) ?? natural.height,
  };
}

// A picture's type names its part in the package and is declared there, so only a name made of
// these characters can be written safely.
const WRITABLE_PICTURE_TYPE = /^[a-z0-9.+-]+$/;

export interface ErasedBackground {
  // Lower case: the picture's media type is "image/" followed by it.
  type: string;
  // The data URL as received; its picture is the base64 text after the last comma.
  dataUrl: string;
}

// A background that carries no base64 payload places no picture, and neither does one whose
// type cannot be written into the package. A data URL that names no image type stands for PNG.
export function erasedBackgroundOf(page: OcrPage | undefined): ErasedBackground | undefined {
  const dataUrl = page?.erasedBackground;
  // A test, not a lower-cased copy: the text is the whole picture.
  if (typeof dataUrl !== "string" || !/base64,/i.test(dataUrl)) return undefined;
  const named = /image\/([^;,]*);/i.exec(dataUrl.slice(0, dataUrl.indexOf(",")))?.[1].toLowerCase() ?? "png";
  if (!WRITABLE_PICTURE_TYPE.test(named)) return undefined;
  return { type: named, dataUrl };
}

// Why the server erased a page the standard way when the precise way was asked for; undefined
// when it did not fall back.
export function erasureFallbackOf(page: OcrPage | undefined): string | undefined {
  const reason = page?.erasureFallback;
  return typeof reason === "string" ? reason : undefined;
}

function lineProblem(line: unknown): string | undefined {
  if (!isRecord(line) || typeof line.content !== "string") return "has no text content";
  return undefined;
}

function isPlaced(line: OcrLine): boolean {
  return trimText(line.content) !== "" && typeof line.confidence === "number" && line.confidence >= MIN_LINE_CONFIDENCE;
}

function placedLineProblem(line: OcrLine): string | undefined {
  const box: unknown = line.boundingBox;
  if (!isRecord(box)) return "has no boundingBox";
  for (const key of ["x", "y", "width", "height"] as const) {
    const value = box[key];
    if (typeof value !== "number" || !Number.isFinite(value)) return `has a boundingBox whose ${key} is not a number`;
  }
  if (Array.isArray(line.runs)) {
    const index = line.runs.findIndex((run: unknown) => !isRecord(run) || typeof run.text !== "string");
    if (index >= 0) return `has a run ${index + 1} without text`;
  }
  return undefined;
}

// The lines that get a text box, in the server's order. A result that breaks the required
// members fails the conversion here instead of putting text at a made-up position.
export function placedLines(page: OcrPage | undefined, fileName: string): OcrLine[] {
  const lines: unknown = page?.lines;
  if (!Array.isArray(lines)) return [];
  const unusable = (index: number, problem: string) =>
    new Error(`The OCR result for ${fileName} is unusable: line ${index + 1} ${problem}`);
  const placed: OcrLine[] = [];
  lines.forEach((line: unknown, index) => {
    const problem = lineProblem(line);
    if (problem) throw unusable(index, problem);
    const ocrLine = line as OcrLine;
    if (!isPlaced(ocrLine)) return;
    const placedProblem = placedLineProblem(ocrLine);
    if (placedProblem) throw unusable(index, placedProblem);
    placed.push(ocrLine);
  });
  return placed;
}
