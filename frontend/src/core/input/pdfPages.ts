import type * as Pdfjs from "pdfjs-dist";

type PdfjsModule = typeof Pdfjs;
type PdfDocument = Pdfjs.PDFDocumentProxy;

// Pixels per PDF point at which the workspace renders pages: 108 pixels per inch.
export const PDF_RENDER_SCALE = 1.5;
// The scale of a caller that names none.
export const DEFAULT_PDF_SCALE = 2;
export const MAX_PAGE_SIDE = 1920;

const PDFJS_MODULE_PATH = "/pdf.min.mjs";
const PDFJS_WORKER_PATH = "/pdf.worker.min.mjs";
// The renderer's predefined character maps and the outlines of the standard fonts, shipped with
// the app: text in a font the document does not embed is drawn from them, not left out.
const PDFJS_CMAPS_PATH = "/cmaps/";
const PDFJS_STANDARD_FONTS_PATH = "/standard_fonts/";

export interface PdfPageCount {
  pageCount: number;
}

export type PageCallback = (page: number, pageCount: number) => void;

export function isPdfFile(file: Pick<File, "name" | "type">): boolean {
  return file.type === "application/pdf" || file.name.toLowerCase().endsWith(".pdf");
}

// One final ".pdf", in any case, comes off; the page number is padded to three digits, never cut.
export function pageImageName(pdfName: string, pageNumber: number): string {
  const baseName = pdfName.replace(/\.pdf$/i, "");
  return `${baseName}_page_${String(pageNumber).padStart(3, "0")}.png`;
}

// Loaded once per page life from the renderer's own two assets. A failed load stays in the slot,
// so every later call fails with the same error instead of fetching again.
let pdfjsLoader: Promise<PdfjsModule> | undefined;

// Resolved against the page's address rather than its origin, which is opaque ("null") under
// some custom schemes a desktop web view may serve from.
function assetUrl(path: string): string {
  return new URL(path, window.location.href).href;
}

export function loadPdfjs(): Promise<PdfjsModule> {
  if (!pdfjsLoader) {
    const workerUrl = assetUrl(PDFJS_WORKER_PATH);
    pdfjsLoader = import(/* @vite-ignore */ assetUrl(PDFJS_MODULE_PATH)).then((module: PdfjsModule) => {
      module.GlobalWorkerOptions.workerSrc = workerUrl;
      return module;
    });
  }
  return pdfjsLoader;
}

// Opens the document from its bytes, with evaluation of code generated from the PDF turned off
// (a crafted font must not run script), and releases it and its worker afterwards. Whatever
// ended the work is what the caller hears: a failed release is only logged.
async function withPdfDocument<T>(file: File, use: (pdf: PdfDocument) => Promise<T>): Promise<T> {
  const data = new Uint8Array(await file.arrayBuffer());
  const pdfjs = await loadPdfjs();
  const task = pdfjs.getDocument({
    data,
    isEvalSupported: false,
    cMapUrl: assetUrl(PDFJS_CMAPS_PATH),
    cMapPacked: true,
    standardFontDataUrl: assetUrl(PDFJS_STANDARD_FONTS_PATH),
  });
  try {
    return await use(await task.promise);
  } finally {
    await task.destroy().catch((error: unknown) => console.debug("[desktop-beta] could not release a PDF:", error));
  }
}

export function readPdfPageCount(file: File): Promise<PdfPageCount> {
  return withPdfDocument(file, async (pdf) => ({ pageCount: pdf.numPages }));
}

// The largest canvas the web view allocates (WebKit and Chromium alike): 16384 x 16384 pixels in
// all, at most 32767 a side. A larger one draws nothing and exports as a blank picture, without
// an error.
export const MAX_CANVAS_AREA = 16384 * 16384;
export const MAX_CANVAS_SIDE = 32767;

function fitsCanvas(width: number, height: number): boolean {
  return width <= MAX_CANVAS_SIDE && height <= MAX_CANVAS_SIDE && width * height <= MAX_CANVAS_AREA;
}

function canvasWithContext(width: number, height: number, failure: string) {
  const canvas = document.createElement("canvas");
  const context = canvas.getContext("2d");
  if (!context) throw new Error(failure);
  canvas.width = width;
  canvas.height = height;
  return { canvas, context };
}

// A canvas keeps its pixels until it is collected; a zero size gives them back at once.
function releaseCanvas(canvas: HTMLCanvasElement): void {
  canvas.width = canvas.height = 0;
}

// The renderer paints every page on an opaque background before its content, so a canvas whose
// first pixel is still clear was never drawn (the web view could not hold it).
function drewPage(context: CanvasRenderingContext2D): boolean {
  try {
    return context.getImageData(0, 0, 1, 1).data[3] !== 0;
  } catch {
    return false;
  }
}

function exportPng(canvas: HTMLCanvasElement, failure: string): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(failure))), "image/png");
  });
}

// Renders at the scale and, when the longer side exceeds MAX_PAGE_SIDE, draws the result once
// into a smaller canvas of the same aspect (never below one pixel a side). A page too large for
// the web view's canvas at the scale is rendered straight at the smaller size instead, stretched
// per axis to exactly the size the smaller canvas would have had. The page's resources and the
// canvases are released once the PNG is out, so a long document renders in the memory of one
// page.
export async function renderPdfPage(pdf: PdfDocument, pageNumber: number, scale: number): Promise<Blob> {
  const page = await pdf.getPage(pageNumber);
  const canvases: HTMLCanvasElement[] = [];
  const canvasOf = (width: number, height: number, failure: string) => {
    const made = canvasWithContext(width, height, failure);
    canvases.push(made.canvas);
    return made;
  };
  const notDrawn = `Failed to render PDF page ${pageNumber}`;
  try {
    const viewport = page.getViewport({ scale });
    const width = Math.floor(viewport.width);
    const height = Math.floor(viewport.height);
    const longerSide = Math.max(width, height);
    const factor = MAX_PAGE_SIDE / longerSide;
    const smallerWidth = Math.max(1, Math.round(width * factor));
    const smallerHeight = Math.max(1, Math.round(height * factor));

    if (longerSide > MAX_PAGE_SIDE && !fitsCanvas(width, height)) {
      const direct = canvasOf(smallerWidth, smallerHeight, "Failed to create canvas context for PDF rendering");
      const stretch = [smallerWidth / Math.max(1, width), 0, 0, smallerHeight / Math.max(1, height), 0, 0];
      await page.render({ canvas: null, canvasContext: direct.context, viewport, transform: stretch }).promise;
      if (!drewPage(direct.context)) throw new Error(notDrawn);
      return await exportPng(direct.canvas, notDrawn);
    }

    const drawn = canvasOf(width, height, "Failed to create canvas context for PDF rendering");
    await page.render({ canvas: null, canvasContext: drawn.context, viewport }).promise;
    if (!drewPage(drawn.context)) throw new Error(notDrawn);
    if (longerSide <= MAX_PAGE_SIDE) return await exportPng(drawn.canvas, notDrawn);

    const smaller = canvasOf(smallerWidth, smallerHeight, "Failed to create canvas context for PDF resizing");
    smaller.context.drawImage(drawn.canvas, 0, 0, smallerWidth, smallerHeight);
    releaseCanvas(drawn.canvas);
    return await exportPng(smaller.canvas, `Failed to resize PDF page ${pageNumber}`);
  } finally {
    canvases.forEach(releaseCanvas);
    page.cleanup();
  }
}

// One PNG file per page, in page order; the callback hears of each page before it is rendered.
export function rasterizePdf(file: File, scale = DEFAULT_PDF_SCALE, onPage?: PageCallback): Promise<File[]> {
  return withPdfDocument(file, async (pdf) => {
    const pages: File[] = [];
    for (let pageNumber = 1; pageNumber <= pdf.numPages; pageNumber++) {
      onPage?.(pageNumber, pdf.numPages);
      const png = await renderPdfPage(pdf, pageNumber, scale);
      pages.push(new File([png], pageImageName(file.name, pageNumber), { type: "image/png" }));
    }
    return pages;
  });
}
