import { PDF_RENDER_SCALE, rasterizePdf, readPdfPageCount } from "../core/input/pdfPages";

// Turning one PDF into page images for the workspace, reporting a status text and a percent.

export const PDF_WITHOUT_PAGES = "This PDF has no pages";

export type PreparingReport = (message: string, percent: number) => void;

// 10 % for opening the document, 85 % spread over the pages: the last page always shows 95.
export function pdfPagePercent(page: number, pageCount: number): number {
  return 10 + Math.round((page / pageCount) * 85);
}

export async function renderPdfPages(pdf: File, report: PreparingReport): Promise<File[]> {
  const { pageCount } = await readPdfPageCount(pdf);
  // An empty document would load nothing and still claim success.
  if (pageCount === 0) throw new Error(PDF_WITHOUT_PAGES);
  report(`Rendering ${pageCount} PDF pages...`, 5);
  const pages = await rasterizePdf(pdf, PDF_RENDER_SCALE, (page, count) =>
    report(`Rendering page ${page}/${count}...`, pdfPagePercent(page, count)),
  );
  report("Preparing page previews...", 100);
  return pages;
}
