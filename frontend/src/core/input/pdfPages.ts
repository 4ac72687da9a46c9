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

function canvasWithContext(width: number, height: number, failure: string) {
  const canvas = document.createElement("canvas");
  const context = canvas.getContext("2d");
  if (!context) throw new Error(failure);
  canvas.width = width;
  canvas.height = height;
  return { canvas, context };
}

// A canvas keeps its pixels until it is collected; a zero size gives them back at once.
function releaseCanvas(canvas: HTMLCanvasElement | undefined): void {
  if (canvas) canvas.width = canvas.height = 0;
}

function exportPng(canvas: HTMLCanvasElement, failure: string): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(failure))), "image/png");
  });
}

// Renders at the scale and, when the longer side exceeds MAX_PAGE_SIDE, draws the result once
// into a smaller canvas of the same aspect (never below one pixel a side). The page's resources
// and both canvases are released once the PNG is out, so a long document renders in the memory
// of one page.
export async function renderPdfPage(pdf: PdfDocument, pageNumber: number, scale: number): Promise<Blob> {
  const page = await pdf.getPage(pageNumber);
  let canvas: HTMLCanvasElement | undefined;
  let resized: HTMLCanvasElement | undefined;
  try {
    const viewport = page.getViewport({ scale });
    const drawn = canvasWithContext(
      Math.floor(viewport.width),
      Math.floor(viewport.height),
      "Failed to create canvas context for PDF rendering",
    );
    canvas = drawn.canvas;
    await page.render({ canvas: null, canvasContext: drawn.context, viewport }).promise;

    const longerSide = Math.max(canvas.width, canvas.height);
    if (longerSide <= MAX_PAGE_SIDE) return await exportPng(canvas, `Failed to render PDF page ${pageNumber}`);

    const factor = MAX_PAGE_SIDE / longerSide;
    const smaller = canvasWithContext(
      Math.max(1, Math.round(canvas.width * factor)),
      Math.max(1, Math.round(canvas.height * factor)),
      "Failed to create canvas context for PDF resizing",
    );
    resized = smaller.canvas;
    smaller.context.drawImage(canvas, 0, 0, resized.width, resized.height);
    releaseCanvas(canvas);
    return await exportPng(resized, `Failed to resize PDF page ${pageNumber}`);
  } finally {
    releaseCanvas(canvas);
    releaseCanvas(resized);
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
