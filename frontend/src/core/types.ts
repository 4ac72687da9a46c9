// The records that the conversion core's folders share with each other and with its callers.
// Types only: every folder of the core may import this module, and it imports nothing.

// Source pixels of the recognised image: top-left corner, y grows downward.
export interface BoundingBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ImageSize {
  width: number;
  height: number;
}

// Inches.
export interface SlideSize {
  width: number;
  height: number;
}

// The recognition result as the OCR server writes it. Only `status`, a line's `content`, a
// placed line's `boundingBox` and a run's `text` are required; everything else may be missing
// and falls back when absent, null, 0 or an empty text. Members not named here are carried
// along untouched.

export interface OcrRun {
  text: string;
  color?: string | null;
  boundingBox?: unknown;
  boundingPolygon?: unknown;
}

export interface OcrLine {
  content: string;
  confidence?: number | null;
  color?: string | null;
  boundingBox: BoundingBox;
  boundingPolygon?: unknown;
  runs?: OcrRun[] | null;
}

export interface OcrPage {
  width?: number | null;
  height?: number | null;
  lines?: OcrLine[] | null;
  erasedBackground?: string | null;
  // Present only when precise erasure was asked for and the standard one was used: the reason.
  erasureFallback?: string | null;
}

export interface OcrResult {
  status: string;
  pages?: OcrPage[] | null;
}

export type ErasureMode = "standard" | "precise";

export interface RecognizeArgs {
  file: string;
  filename: string;
  erasureMode: ErasureMode;
}

// Recognises one image. The caller supplies it: the app passes the host's local_ocr_recognize
// command, tests pass a fake. A rejection should be an Error whose message the user may see;
// the core passes it on unchanged.
export type Recognizer = (args: RecognizeArgs) => Promise<unknown>;

// Progress of one conversion. The workspace adds a "save" phase of its own.
export type ConversionPhase = "ocr" | "prepare" | "merge" | "done" | "save";

export interface ConversionProgress {
  phase: ConversionPhase;
  message: string;
  current: number;
  total: number;
}

export type ProgressCallback = (progress: ConversionProgress) => void;

export interface ConversionResult {
  blob: Blob;
  totalSlides: number;
  ocrResults: OcrResult[];
  // Why each slide that was to be erased precisely was erased the standard way, in file order;
  // empty when none was.
  erasureFallbacks: string[];
}
