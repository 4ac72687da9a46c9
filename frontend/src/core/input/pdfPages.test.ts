import { describe, expect, it } from "vitest";
import { isPdfFile, pageImageName } from "./pdfPages";

describe("page image names", () => {
  it.each([
    ["Deck.PDF", 1, "Deck_page_001.png"],
    ["Deck.PDF", 2, "Deck_page_002.png"],
    ["report.pdf.pdf", 1, "report.pdf_page_001.png"],
    ["scan", 1, "scan_page_001.png"],
    ["long.pdf", 1000, "long_page_1000.png"],
  ])("%s page %d is %s", (name, page, expected) => {
    expect(pageImageName(name, page)).toBe(expected);
  });
});

describe("isPdfFile", () => {
  it.each([
    ["a.PDF", "", true],
    ["a.PDF", "image/png", true],
    ["scan", "application/pdf", true],
    ["x.bin", "application/x-pdf", false],
    ["slide.png", "image/png", false],
  ])("%s of type %j is a PDF: %s", (name, type, expected) => {
    expect(isPdfFile({ name, type })).toBe(expected);
  });
});
