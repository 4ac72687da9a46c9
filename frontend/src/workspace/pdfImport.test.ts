import { beforeEach, describe, expect, it, vi } from "vitest";
import { rasterizePdf, readPdfPageCount } from "../core/input/pdfPages";
import { pdfPagePercent, renderPdfPages } from "./pdfImport";

vi.mock("../core/input/pdfPages", async (original) => ({
  ...(await original<typeof import("../core/input/pdfPages")>()),
  readPdfPageCount: vi.fn(),
  rasterizePdf: vi.fn(),
}));

const pdf = new File(["%PDF"], "Deck.pdf", { type: "application/pdf" });

function pdfOf(pageCount: number) {
  vi.mocked(readPdfPageCount).mockResolvedValue({ pageCount });
  vi.mocked(rasterizePdf).mockImplementation(async (_file, _scale, onPage) => {
    const pages: File[] = [];
    for (let page = 1; page <= pageCount; page++) {
      onPage?.(page, pageCount);
      pages.push(new File([""], `Deck_page_${page}.png`));
    }
    return pages;
  });
}

beforeEach(() => vi.clearAllMocks());

describe("PDF import progress", () => {
  it.each([
    [1, [95]],
    [2, [53, 95]],
    [3, [38, 67, 95]],
    [7, [22, 34, 46, 59, 71, 83, 95]],
  ])("%i pages report %j", (pageCount, percents) => {
    expect(percents.map((_, index) => pdfPagePercent(index + 1, pageCount))).toEqual(percents);
  });

  it("reports opening, every page before it renders, and the previews, at scale 1.5", async () => {
    pdfOf(2);
    const reports: [string, number][] = [];
    const pages = await renderPdfPages(pdf, (message, percent) => reports.push([message, percent]));
    expect(reports).toEqual([
      ["Rendering 2 PDF pages...", 5],
      ["Rendering page 1/2...", 53],
      ["Rendering page 2/2...", 95],
      ["Preparing page previews...", 100],
    ]);
    expect(pages).toHaveLength(2);
    expect(vi.mocked(rasterizePdf).mock.calls[0].slice(0, 2)).toEqual([pdf, 1.5]);
  });

  it("refuses a document without pages instead of loading nothing", async () => {
    pdfOf(0);
    const reports: unknown[] = [];
    await expect(renderPdfPages(pdf, (...report) => reports.push(report))).rejects.toThrow("This PDF has no pages");
    expect(reports).toEqual([]);
    expect(rasterizePdf).not.toHaveBeenCalled();
  });
});
