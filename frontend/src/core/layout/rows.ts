import type { BoundingBox, OcrLine } from "../types";
import type { TextBoxGeometry } from "./textBoxGeometry";
import { compareNumbers, isMostlyLatin, median, trimText } from "./textMeasures";

// One placed line with its slide geometry. Only normalizedFontSize changes after the item is
// made; rows hold the items themselves, so such a change is seen everywhere.
export interface LineItem extends TextBoxGeometry {
  line: OcrLine;
  normalizedFontSize: number;
}

export interface TextRow {
  items: LineItem[];
  box: BoundingBox;
  text: string;
  fontSize: number;
}

// Multiples of the reference height H, except the font-size share.
export const ROW_GROUPING_THRESHOLDS = {
  centreDistance: 0.45,
  wideGap: 3.4,
  closeFontSizes: 0.32,
  narrowGap: 0.5,
  heightDifference: 0.45,
} as const;

function copyBox(box: BoundingBox): BoundingBox {
  return { x: box.x, y: box.y, width: box.width, height: box.height };
}

export function rowBounds(items: readonly LineItem[]): BoundingBox {
  const boxes = items.map((item) => item.line.boundingBox);
  const left = Math.min(...boxes.map((b) => b.x));
  const top = Math.min(...boxes.map((b) => b.y));
  const right = Math.max(...boxes.map((b) => b.x + b.width));
  const bottom = Math.max(...boxes.map((b) => b.y + b.height));
  return { x: left, y: top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
}

export function sortItemsByLeft(items: readonly LineItem[]): LineItem[] {
  return [...items].sort((a, b) => compareNumbers(a.line.boundingBox.x, b.line.boundingBox.x));
}

function joinedTrimmedText(items: readonly LineItem[]): string {
  return items.map((item) => trimText(item.line.content)).join(" ");
}

export function refreshRow(row: TextRow): void {
  row.items = sortItemsByLeft(row.items);
  row.box = rowBounds(row.items);
  row.text = joinedTrimmedText(row.items);
  row.fontSize = median(row.items.map((item) => item.fontSize));
}

function rowOf(item: LineItem): TextRow {
  return {
    items: [item],
    box: copyBox(item.line.boundingBox),
    text: trimText(item.line.content),
    fontSize: item.fontSize,
  };
}

export function fitsRow(row: TextRow, item: LineItem, referenceHeight: number): boolean {
  const t = ROW_GROUPING_THRESHOLDS;
  const r = row.box;
  const b = item.line.boundingBox;

  const centreDistance = Math.abs(r.y + r.height / 2 - (b.y + b.height / 2));
  if (centreDistance > t.centreDistance * referenceHeight) return false;

  const overlap = Math.min(r.x + r.width, b.x + b.width) - Math.max(r.x, b.x);
  const gap = Math.max(0, Math.max(r.x, b.x) - Math.min(r.x + r.width, b.x + b.width));
  const fontDifference = Math.abs(row.fontSize - item.fontSize) / Math.max(1, row.fontSize, item.fontSize);
  const wordsApart = isMostlyLatin(row.text) && isMostlyLatin(item.line.content) && fontDifference <= t.closeFontSizes;
  const allowedGap = (wordsApart ? t.wideGap : t.narrowGap) * referenceHeight;
  if (overlap <= 0 && gap > allowedGap) return false;

  return Math.abs(r.height - b.height) / Math.max(1, referenceHeight) <= t.heightDifference;
}

function compareTopThenLeft(a: BoundingBox, b: BoundingBox): number {
  return compareNumbers(a.y, b.y) || compareNumbers(a.x, b.x);
}

// An item joins the first row, in creation order, that it fits, and never moves again.
export function groupIntoRows(items: readonly LineItem[], referenceHeight: number): TextRow[] {
  const ordered = [...items].sort((a, b) => compareTopThenLeft(a.line.boundingBox, b.line.boundingBox));
  const rows: TextRow[] = [];
  for (const item of ordered) {
    const row = rows.find((candidate) => fitsRow(candidate, item, referenceHeight));
    if (row) {
      row.items.push(item);
      refreshRow(row);
    } else {
      rows.push(rowOf(item));
    }
  }
  return rows.sort((a, b) => compareTopThenLeft(a.box, b.box));
}

export function referenceHeightOf(items: readonly LineItem[]): number {
  return median(items.map((item) => item.line.boundingBox.height).filter((height) => height > 0));
}

export function buildRows(items: readonly LineItem[]): TextRow[] {
  if (items.length === 0) return [];
  const referenceHeight = referenceHeightOf(items);
  if (referenceHeight <= 0) return items.map(rowOf);
  return groupIntoRows(items, referenceHeight);
}
