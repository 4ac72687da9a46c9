import type { ImageSize, SlideSize } from "../types";
import type { TextRow } from "./rows";
import { layoutTextBox } from "./textBoxGeometry";
import { median, normalizeColor } from "./textMeasures";
import { buildLineRuns, buildRowRuns, fontFaceFor, type TextRun } from "./textRuns";

// The options of one text box as the presentation writer's text-box operation takes them.
// The box-level face and colour only serve runs that lack their own; every run sets both.
export interface TextBoxOptions {
  x: number;
  y: number;
  w: number;
  h: number;
  fontFace: string;
  fontSize: number;
  color: string;
  margin: 0;
  breakLine: false;
  fit: "shrink";
  vert?: "eaVert";
  valign?: "middle";
  align?: "center";
}

export interface RowTextBox {
  runs: TextRun[];
  options: TextBoxOptions;
}

function singleItemBox(row: TextRow): RowTextBox {
  const item = row.items[0];
  const fontFace = fontFaceFor(item.line.content);
  const options: TextBoxOptions = {
    x: item.x,
    y: item.y,
    w: item.w,
    h: item.h,
    fontFace,
    fontSize: item.normalizedFontSize,
    color: normalizeColor(item.line.color),
    margin: 0,
    breakLine: false,
    fit: "shrink",
  };
  if (item.isVerticalCjk) {
    options.vert = "eaVert";
    options.valign = "middle";
    options.align = "center";
  }
  return { runs: buildLineRuns(item.line, fontFace, item.normalizedFontSize), options };
}

// A row of several lines takes only the position and size of its union box; its text stays
// horizontal even where that box would pass as vertical.
function multiItemBox(row: TextRow, source: ImageSize, slide: SlideSize): RowTextBox {
  const joinedText = row.items.map((item) => item.line.content).join(" ");
  const { x, y, w, h } = layoutTextBox(row.box, source, slide, joinedText);
  const fontSize = median(row.items.map((item) => item.normalizedFontSize));
  return {
    runs: buildRowRuns(row, fontSize),
    options: {
      x,
      y,
      w,
      h,
      fontFace: fontFaceFor(joinedText),
      fontSize,
      color: normalizeColor(row.items[0].line.color),
      margin: 0,
      breakLine: false,
      fit: "shrink",
    },
  };
}

export function rowTextBox(row: TextRow, source: ImageSize, slide: SlideSize): RowTextBox {
  return row.items.length === 1 ? singleItemBox(row) : multiItemBox(row, source, slide);
}
