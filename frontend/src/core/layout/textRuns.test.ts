import { describe, expect, it } from "vitest";
import { lineItem, ocrLine } from "../../../tests/support/lineItems";
import type { OcrLine } from "../types";
import { buildRows } from "./rows";
import { buildLineRuns, buildRowRuns, runFromLine } from "./textRuns";

function summary(runs: ReturnType<typeof buildLineRuns>) {
  return runs.map((run) => [run.text, run.options.fontFace, run.options.color]);
}

describe("buildLineRuns", () => {
  const line = (extra: Partial<OcrLine>) => ocrLine(" Q3 revenue ", 0, 0, 100, 20, { color: "#ff0000", ...extra });

  it.each([
    ["no list of runs", {}],
    ["an empty list of runs", { runs: [] }],
    ["runs whose texts are all empty", { runs: [{ text: "" }, { text: "", color: "#00ff00" }] }],
  ])("falls back to the whole untrimmed line for %s", (_label, extra) => {
    expect(buildLineRuns(line(extra), "Arial", 14)).toEqual([
      { text: " Q3 revenue ", options: { fontFace: "Arial", fontSize: 14, color: "FF0000", breakLine: false } },
    ]);
  });

  it("keeps run texts exactly and resolves each run's colour", () => {
    const runs = buildLineRuns(
      line({
        runs: [
          { text: " Q3 ", color: "#00ff00" },
          { text: "  " },
          { text: "" },
          { text: "revenue", color: "green" },
          { text: "!", color: "" },
        ],
      }),
      "Arial",
      14,
    );
    expect(summary(runs)).toEqual([
      [" Q3 ", "Arial", "00FF00"],
      ["  ", "Arial", "FF0000"],
      ["revenue", "Arial", "111111"],
      ["!", "Arial", "FF0000"],
    ]);
  });

  it("gives the default colour when neither line nor run has one", () => {
    expect(summary(buildLineRuns(ocrLine("x", 0, 0, 1, 1, { runs: [{ text: "x" }] }), "Arial", 9))).toEqual([
      ["x", "Arial", "111111"],
    ]);
  });

  it("hands back the line's own box and polygon in runFromLine", () => {
    const polygon = [[0, 0]];
    const source = ocrLine("x", 0, 0, 1, 1, { boundingPolygon: polygon });
    const run = runFromLine(source);
    expect(run.boundingBox).toBe(source.boundingBox);
    expect(run.boundingPolygon).toBe(polygon);
  });
});

describe("buildRowRuns", () => {
  function rowOf(...lines: OcrLine[]) {
    const rows = buildRows(lines.map((l) => lineItem(l)));
    expect(rows).toHaveLength(1);
    return rows[0];
  }

  it("separates a Latin item from a CJK item with a space coloured like the right-hand item", () => {
    const row = rowOf(
      ocrLine("营收", 110, 0, 100, 40, { color: "#0000ff" }),
      ocrLine("Revenue", 0, 0, 100, 40, {
        color: "#ff0000",
        runs: [{ text: "Rev" }, { text: "enue", color: "#00ff00" }],
      }),
    );
    expect(summary(buildRowRuns(row, 20))).toEqual([
      ["Rev", "Arial", "FF0000"],
      ["enue", "Arial", "00FF00"],
      [" ", "Arial", "0000FF"],
      ["营收", "PingFang SC", "0000FF"],
    ]);
    expect(buildRowRuns(row, 20).every((run) => run.options.fontSize === 20)).toBe(true);
  });

  it.each([
    ["two CJK items", "营业", "收入", ["营业", "收入"]],
    ["two items of digits only", "2024", "12", ["2024", "12"]],
    ["a mostly Latin item that holds a CJK character", "GDP增长 rate", "营收", ["GDP增长 rate", " ", "营收"]],
  ])("joins %s with separators only beside mostly Latin text", (_label, left, right, texts) => {
    const row = rowOf(ocrLine(left, 0, 0, 100, 40), ocrLine(right, 105, 0, 100, 40));
    expect(buildRowRuns(row, 12).map((run) => run.text)).toEqual(texts);
  });

  it("gives a mostly Latin item with a CJK character the CJK face", () => {
    const row = rowOf(ocrLine("GDP增长 rate", 0, 0, 100, 40), ocrLine("营收", 105, 0, 100, 40));
    expect(buildRowRuns(row, 12)[0].options.fontFace).toBe("PingFang SC");
  });

  it("reads items by source x and keeps the row's order for equal x", () => {
    const first = lineItem(ocrLine("一", 50, 0, 10, 40));
    const second = lineItem(ocrLine("二", 50, 0, 10, 40));
    const third = lineItem(ocrLine("三", 0, 0, 10, 40));
    const row = { items: [first, second, third], box: { x: 0, y: 0, width: 60, height: 40 }, text: "", fontSize: 12 };
    expect(buildRowRuns(row, 12).map((run) => run.text)).toEqual(["三", "一", "二"]);
    expect(row.items).toEqual([first, second, third]);
  });
});
