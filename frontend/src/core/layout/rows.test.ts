import { describe, expect, it } from "vitest";
import { item } from "../../../tests/support/lineItems";
import { buildRows, fitsRow, groupIntoRows, rowBounds, type TextRow } from "./rows";

const H = 40;

function contentsOf(rows: TextRow[]): string[][] {
  return rows.map((row) => row.items.map((i) => i.line.content));
}

describe("buildRows", () => {
  it.each([
    ["Latin lines 3 H apart", "Revenue", "Growth", 3 * H, 1],
    ["Latin lines 3.5 H apart", "Revenue", "Growth", 3.5 * H, 2],
    ["CJK lines 0.4 H apart", "营业收入", "同比增长", 0.4 * H, 1],
    ["CJK lines 0.6 H apart", "营业收入", "同比增长", 0.6 * H, 2],
    ["a Latin line next to a CJK line 1 H apart", "Revenue", "同比增长", 1 * H, 2],
  ])("groups %s", (_label, left, right, gap, rowCount) => {
    const rows = buildRows([item(left, 0, 100, 400, H), item(right, 400 + gap, 100, 400, H)]);
    expect(rows).toHaveLength(rowCount);
  });

  it.each([
    ["heights 100 and 60 (font sizes 0.4 apart) form two rows", 60, 2],
    ["heights 100 and 80 (font sizes 0.2 apart) form one row", 80, 1],
  ])("allows the wide gap only for close font sizes: %s", (_label, height, rowCount) => {
    const tall = item("Revenue", 0, 0, 400, 100, 100 * 0.72);
    const short = item("Growth", 500, 0, 400, height, height * 0.72);
    expect(buildRows([tall, short])).toHaveLength(rowCount);
  });

  it("joins boxes that overlap horizontally whatever the gap rules say", () => {
    const rows = buildRows([item("营业收入同比", 0, 0, 800, H), item("增长", 200, 5, 100, H)]);
    expect(contentsOf(rows)).toEqual([["营业收入同比", "增长"]]);
  });

  it("puts an item into the first row it fits, not the one it overlaps most", () => {
    const left = item("营业", 0, 100, 400, H);
    const right = item("收入", 500, 100, 400, H);
    const between = item("利润", 390, 101, 200, H); // overlaps left by 10, right by 90
    const rows = groupIntoRows([left, right, between], H);
    expect(contentsOf(rows)).toEqual([["营业", "利润"], ["收入"]]);
  });

  it("tests a later line against the grown union box", () => {
    const a = item("Alpha", 0, 100, 100, H);
    const b = item("Beta", 120, 118, 100, H); // centres exactly 0.45 H apart: joins
    const c = item("Gamma", 240, 127, 100, H); // joins the 58-pixel box; the row grows to 67
    const d = item("Delta", 360, 128, 100, H); // centred well enough, but 27 pixels shorter
    expect(contentsOf(buildRows([a, b, c, d]))).toEqual([["Alpha", "Beta", "Gamma"], ["Delta"]]);
  });

  it.each([
    ["a centre distance of exactly 0.45 H joins", 0.45 * H, H, 1],
    ["a centre distance just above 0.45 H does not", 0.45 * H + 0.001, H, 2],
    ["a height difference of exactly 0.45 H joins", 9, 58, 1],
    ["a height difference above 0.45 H does not", 9, 58.01, 2],
  ])("%s", (_label, dy, height, rowCount) => {
    const a = item("营业收入", 0, 100, 400, H);
    const b = item("同比增长", 410, 100 + dy - (height - H) / 2, 400, height);
    expect(groupIntoRows([a, b], H)).toHaveLength(rowCount);
  });

  it("keeps a one-line row's box exactly, degenerate sizes included", () => {
    const rows = buildRows([item("a", 5, 6, -3, 10)]);
    expect(rows[0].box).toEqual({ x: 5, y: 6, width: -3, height: 10 });
  });

  it("gives one unsorted row per line when no line has a positive height", () => {
    const rows = buildRows([item("low", 0, 500, 10, 0), item("high", 0, 10, 10, -2)]);
    expect(contentsOf(rows)).toEqual([["low"], ["high"]]);
  });

  it("orders rows by top, then left, whatever order they were made in", () => {
    const rows = buildRows([
      item("bottom", 0, 300, 100, H),
      item("right", 900, 100, 100, H),
      item("left", 0, 100, 100, H),
    ]);
    expect(contentsOf(rows)).toEqual([["left"], ["right"], ["bottom"]]);
  });

  it("builds a row's text from trimmed contents joined by one space, left to right", () => {
    const rows = buildRows([item("Beta ", 200, 0, 100, H), item("  Alpha  ", 0, 0, 100, H)]);
    expect(rows[0].text).toBe("Alpha Beta");
    expect(rows[0].box).toEqual({ x: 0, y: 0, width: 300, height: H });
  });

  it("takes a row's font size from layout sizes, never the normalised ones", () => {
    const a = item("Alpha", 0, 0, 100, H, 10);
    const b = item("Beta", 110, 0, 100, H, 14);
    a.normalizedFontSize = 99;
    expect(buildRows([a, b])[0].fontSize).toBe(14);
  });
});

describe("rowBounds and fitsRow", () => {
  it("never gives a negative size for several boxes", () => {
    expect(rowBounds([item("a", 10, 10, -50, -50), item("b", 10, 10, -20, -20)])).toEqual({
      x: 10,
      y: 10,
      width: 0,
      height: 0,
    });
  });

  it("lets touching boxes and a gap of exactly the allowed width pass", () => {
    const row: TextRow = { items: [], box: { x: 0, y: 0, width: 100, height: H }, text: "营业", fontSize: 12 };
    expect(fitsRow(row, item("收入", 100, 0, 100, H), H)).toBe(true);
    expect(fitsRow(row, item("收入", 100 + 0.5 * H, 0, 100, H), H)).toBe(true);
    expect(fitsRow(row, item("收入", 100 + 0.5 * H + 0.01, 0, 100, H), H)).toBe(false);
  });
});
