import { describe, expect, it } from "vitest";
import { item } from "../../../tests/support/lineItems";
import { continuesParagraph, normalizeParagraphFontSizes, startsLikeListItem } from "./paragraphFontSizes";
import type { LineItem, TextRow } from "./rows";

const H = 40;
const WIDE = 10 * H;

function row(text: string, x: number, y: number, width = WIDE, height = H): TextRow {
  return { items: [], box: { x, y, width, height }, text, fontSize: 12 };
}

function sizes(items: LineItem[]): number[] {
  return items.map((i) => i.normalizedFontSize);
}

describe("startsLikeListItem", () => {
  it.each([
    "• item",
    "· item",
    "▪ item",
    "● item",
    "○ item",
    "■ item",
    "□ item",
    "- item",
    "-",
    "-5 degrees",
    "1. item",
    "12) item",
    "3、item",
    "(4) item",
    "（5） item",
    "(6） item",
    "2024.05 report",
    "3.14 is pi",
    "  \u3000 1. indented",
  ])("accepts %j", (text) => {
    expect(startsLikeListItem(text)).toBe(true);
  });

  it.each([
    "１. item",
    "a) item",
    "* item",
    "★ item",
    "◆ item",
    "– item",
    "— item",
    "3: item",
    "3，item",
    "() item",
    "(3 item",
    "item 1.",
  ])("rejects %j", (text) => {
    expect(startsLikeListItem(text)).toBe(false);
  });
});

describe("continuesParagraph", () => {
  const first = row("第一行文字", 0, 100);

  it.each([
    ["a left-aligned row 0.2 H below", row("第二行文字", 0, 148), true],
    ["a row indented by 2 H", row("第二行文字", 2 * H, 148), true],
    ["a row starting 3 H to the right", row("第二行文字", 3 * H, 148), false],
    ["a row starting 0.9 H to the left", row("第二行文字", -0.9 * H, 148), false],
    ["a gap of exactly 0.9 H", row("第二行文字", 0, 140 + 0.9 * H), true],
    ["a gap of 0.95 H", row("第二行文字", 0, 140 + 0.95 * H), false],
    ["a top exactly 0.45 of the first row's height below its top", row("第二行文字", 0, 100 + 0.45 * H), false],
    ["a row that starts like a list item", row("1. 第二行", 0, 148), false],
    ["a row whose height differs by more than 0.35 H", row("第二行文字", 0, 148, WIDE, 1.36 * H), false],
    ["a row sharing less than 0.45 of the narrower width", row("第二行文字", -0.8 * H, 148, 50), false],
    ["an empty row", row("  ", 0, 148), false],
  ])("%s", (_label, next, expected) => {
    expect(continuesParagraph(first, next, H)).toBe(expected);
  });

  it("never joins two rows narrower than 5 H, however close", () => {
    expect(continuesParagraph(row("第一行", 0, 100, 4.9 * H), row("第二行", 0, 148, 4.9 * H), H)).toBe(false);
    expect(continuesParagraph(row("第一行", 0, 100, 4.9 * H), row("第二行", 0, 148, 5 * H), H)).toBe(true);
  });
});

describe("normalizeParagraphFontSizes", () => {
  it("gives both rows of a two-row paragraph the larger size", () => {
    const items = [item("第一行文字内容", 0, 100, WIDE, H, 14), item("第二行文字内容", 0, 148, WIDE, H, 16)];
    expect(normalizeParagraphFontSizes(items)).toBe(items);
    expect(sizes(items)).toEqual([16, 16]);
  });

  it("uses the median of three rows, and a row of several items counts once", () => {
    const items = [
      item("第一行文字内容", 0, 100, WIDE, H, 12),
      item("第二行", 0, 148, 150, H, 14),
      item("文字", 160, 148, 100, H, 20), // same row as the previous line: the row's size is 20
      item("第三行文字内容", 0, 196, WIDE, H, 13),
    ];
    normalizeParagraphFontSizes(items);
    expect(sizes(items)).toEqual([13, 13, 13, 13]);
  });

  it("leaves mostly Latin lines alone without breaking the paragraph around them", () => {
    const items = [
      item("第一行文字内容", 0, 100, WIDE, H, 14),
      item("Latin aside", 0, 130, WIDE, H, 30),
      item("第二行文字内容", 0, 148, WIDE, H, 16),
    ];
    normalizeParagraphFontSizes(items);
    expect(sizes(items)).toEqual([16, 30, 16]);
  });

  it.each([
    ["a single CJK line", [item("第一行文字内容", 0, 100, WIDE, H, 14), item("English text", 0, 148, WIDE, H, 16)]],
    ["Latin text only", [item("First line", 0, 100, WIDE, H, 14), item("Second line", 0, 148, WIDE, H, 16)]],
    ["CJK lines without positive height", [item("第一行", 0, 100, WIDE, 0, 14), item("第二行", 0, 148, WIDE, -1, 16)]],
  ])("changes nothing for %s", (_label, items) => {
    const before = sizes(items);
    normalizeParagraphFontSizes(items);
    expect(sizes(items)).toEqual(before);
  });

  it("treats lines of digits and kana as not mostly Latin", () => {
    const items = [item("2024 12 31 00 00", 0, 100, WIDE, H, 10), item("かなカナかなカナ", 0, 148, WIDE, H, 18)];
    normalizeParagraphFontSizes(items);
    expect(sizes(items)).toEqual([18, 18]);
  });
});
