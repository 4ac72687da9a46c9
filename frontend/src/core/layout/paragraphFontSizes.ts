import { groupIntoRows, referenceHeightOf, type LineItem, type TextRow } from "./rows";
import { isMostlyLatin, median, trimStartText, trimText } from "./textMeasures";

// Multiples of the reference height H unless said otherwise.
export const PARAGRAPH_THRESHOLDS = {
  leastDrop: 0.45, // of the previous row's own height
  largestGap: 0.9,
  largestOverlapInHeight: 0.35,
  heightDifference: 0.35,
  largestShift: 0.8,
  indentLimit: 2.5,
  leastSharedWidth: 0.45, // share of the narrower box
  wideLine: 5,
} as const;

// A bullet sign, a number followed by a mark, or a number in (half- or full-width) brackets.
// Digits are ASCII only.
const LIST_ITEM_START = /^(?:[\u2022\u00B7\u25AA\u25CF\u25CB\u25A0\u25A1-]|[0-9]+[.)\u3001]|[(\uFF08][0-9]+[)\uFF09])/;

export function startsLikeListItem(text: string): boolean {
  return LIST_ITEM_START.test(trimStartText(text));
}

export function continuesParagraph(previous: TextRow, row: TextRow, referenceHeight: number): boolean {
  const t = PARAGRAPH_THRESHOLDS;
  const H = referenceHeight;
  const P = previous.box;
  const R = row.box;

  const rowText = trimText(row.text);
  if (trimText(previous.text) === "" || rowText === "" || startsLikeListItem(rowText)) return false;

  if (R.y <= P.y + P.height * t.leastDrop) return false;

  const gap = R.y - (P.y + P.height);
  if (gap > t.largestGap * H || gap < -t.largestOverlapInHeight * H) return false;

  if (Math.abs(P.height - R.height) / Math.max(1, H) > t.heightDifference) return false;

  const shift = Math.abs(R.x - P.x);
  const indented = R.x > P.x && R.x - P.x < t.indentLimit * H;
  if (shift > t.largestShift * H && !indented) return false;

  const overlap = Math.min(P.x + P.width, R.x + R.width) - Math.max(P.x, R.x);
  const narrower = Math.min(P.width, R.width);
  if (narrower > 0 && overlap / narrower < t.leastSharedWidth) return false;

  return !(P.width < t.wideLine * H && R.width < t.wideLine * H);
}

function chainIntoParagraphs(rows: readonly TextRow[], referenceHeight: number): TextRow[][] {
  const paragraphs: TextRow[][] = [];
  rows.forEach((row, index) => {
    if (index > 0 && continuesParagraph(rows[index - 1], row, referenceHeight)) {
      paragraphs[paragraphs.length - 1].push(row);
    } else {
      paragraphs.push([row]);
    }
  });
  return paragraphs;
}

// Lines of a paragraph that is not mostly Latin share one font size. Mostly Latin lines keep
// their own sizes and take no part in finding the paragraphs.
export function normalizeParagraphFontSizes(items: LineItem[]): LineItem[] {
  const considered = items.filter((item) => !isMostlyLatin(item.line.content));
  if (considered.length < 2) return items;
  const referenceHeight = referenceHeightOf(considered);
  if (referenceHeight <= 0) return items;

  const rows = groupIntoRows(considered, referenceHeight);
  for (const paragraph of chainIntoParagraphs(rows, referenceHeight)) {
    if (paragraph.length < 2) continue;
    const size = median(paragraph.map((row) => row.fontSize));
    for (const row of paragraph) {
      for (const item of row.items) item.normalizedFontSize = size;
    }
  }
  return items;
}
