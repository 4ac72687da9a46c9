import type { LineItem } from "../../src/core/layout/rows";
import type { OcrLine } from "../../src/core/types";

// Lines and line items built directly in source pixels for the grouping tests; the inch
// geometry is irrelevant there and left at zero.

export function ocrLine(
  content: string,
  x: number,
  y: number,
  width: number,
  height: number,
  extra: Partial<OcrLine> = {},
): OcrLine {
  return { content, confidence: 0.9, boundingBox: { x, y, width, height }, ...extra };
}

export function lineItem(line: OcrLine, fontSize = 12): LineItem {
  return { line, x: 0, y: 0, w: 0, h: 0, fontSize, isVerticalCjk: false, normalizedFontSize: fontSize };
}

export function item(content: string, x: number, y: number, width: number, height: number, fontSize = 12): LineItem {
  return lineItem(ocrLine(content, x, y, width, height), fontSize);
}
