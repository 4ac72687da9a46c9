import type { OcrLine, OcrRun } from "../types";
import { sortItemsByLeft, type TextRow } from "./rows";
import { hasCjk, isAbsentMember, isMostlyLatin, normalizeColor } from "./textMeasures";

export const CJK_FONT_FACE = "PingFang SC";
export const LATIN_FONT_FACE = "Arial";

// One run as the presentation writer takes it. breakLine stays false so that all runs of a box
// form one paragraph.
export interface TextRun {
  text: string;
  options: {
    fontFace: string;
    fontSize: number;
    color: string;
    breakLine: false;
  };
}

export function fontFaceFor(text: string): string {
  return hasCjk(text) ? CJK_FONT_FACE : LATIN_FONT_FACE;
}

function textRun(text: string, fontFace: string, fontSize: number, color: unknown): TextRun {
  return { text, options: { fontFace, fontSize, color: normalizeColor(color), breakLine: false } };
}

export function runFromLine(line: OcrLine): OcrRun {
  return {
    text: line.content,
    color: line.color,
    boundingBox: line.boundingBox,
    boundingPolygon: line.boundingPolygon,
  };
}

// A run's own colour wins whenever it is given, even a malformed one; the line's colour only
// fills in for runs without one.
export function buildLineRuns(line: OcrLine, fontFace: string, fontSize: number): TextRun[] {
  const sourceRuns = Array.isArray(line.runs) && line.runs.length > 0 ? line.runs : [runFromLine(line)];
  const runs = sourceRuns
    .filter((run) => run.text.length > 0)
    .map((run) => textRun(run.text, fontFace, fontSize, isAbsentMember(run.color) ? line.color : run.color));
  return runs.length > 0 ? runs : [textRun(line.content, fontFace, fontSize, line.color)];
}

// Items are read left to right. A space separates two items when either side is mostly Latin;
// it takes the colour of the item to its right.
export function buildRowRuns(row: TextRow, fontSize: number): TextRun[] {
  const runs: TextRun[] = [];
  sortItemsByLeft(row.items).forEach((item, index, items) => {
    const content = item.line.content;
    if (index > 0 && (isMostlyLatin(items[index - 1].line.content) || isMostlyLatin(content))) {
      runs.push(textRun(" ", LATIN_FONT_FACE, fontSize, item.line.color));
    }
    runs.push(...buildLineRuns(item.line, fontFaceFor(content), fontSize));
  });
  return runs;
}
