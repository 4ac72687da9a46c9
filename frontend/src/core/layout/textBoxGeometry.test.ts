import { describe, expect, it } from "vitest";
import { detectVerticalCjk, layoutTextBox } from "./textBoxGeometry";

const wideSlide = { width: 13.333, height: 7.5 };
const hd = { width: 1920, height: 1080 };

describe("layoutTextBox", () => {
  it.each([
    [
      "a Latin line",
      { x: 100, y: 200, width: 400, height: 40 },
      "Quarterly",
      { x: 0.694427, y: 1.378889, w: 2.827708, h: 0.338889, fontSize: 14.4, isVerticalCjk: false },
    ],
    [
      "the same box in CJK",
      { x: 100, y: 200, width: 400, height: 40 },
      "季度报告",
      { x: 0.694427, y: 1.378889, w: 2.827708, h: 0.338889, fontSize: 16, isVerticalCjk: false },
    ],
    [
      "six CJK characters in a tall box",
      { x: 1000, y: 100, width: 60, height: 400 },
      "季度营收报告",
      { x: 6.944271, y: 0.684444, w: 0.496656, h: 2.817778, fontSize: 27, isVerticalCjk: true },
    ],
    [
      "a box past the bottom-right corner",
      { x: 1910, y: 1075, width: 60, height: 40 },
      "Total",
      { x: 13.263557, y: 7.455278, w: 0.1, h: 0.08, fontSize: 14.4, isVerticalCjk: false },
    ],
    [
      "a box at the top edge",
      { x: 0, y: 0, width: 100, height: 40 },
      "Top",
      { x: 0, y: 0, w: 0.744427, h: 0.338889, fontSize: 14.4, isVerticalCjk: false },
    ],
    [
      "a box 4 pixels high",
      { x: 0, y: 540, width: 100, height: 4 },
      "tiny",
      { x: 0, y: 3.74, w: 0.744427, h: 0.08, fontSize: 5, isVerticalCjk: false },
    ],
  ])("maps %s", (_label, box, text, expected) => {
    const geometry = layoutTextBox(box, hd, wideSlide, text);
    for (const key of ["x", "y", "w", "h", "fontSize"] as const) expect(geometry[key]).toBeCloseTo(expected[key], 6);
    expect(geometry.isVerticalCjk).toBe(expected.isVerticalCjk);
  });

  it("scales a 1024 x 768 source onto the 4:3 slide", () => {
    const geometry = layoutTextBox(
      { x: 0, y: 0, width: 800, height: 60 },
      { width: 1024, height: 768 },
      { width: 10, height: 7.5 },
      "Agenda",
    );
    expect(geometry).toEqual({ x: 0, y: 0, w: 7.8625, h: 0.71484375, fontSize: 30.375, isVerticalCjk: false });
  });

  it("stretches each axis on its own and treats a source below one pixel as one", () => {
    const geometry = layoutTextBox({ x: 1, y: 1, width: 1, height: 1 }, { width: 0, height: 0.5 }, wideSlide, "a");
    expect(geometry.x).toBe(wideSlide.width);
    expect(geometry.y).toBeCloseTo(7.49, 9);
  });
});

describe("detectVerticalCjk", () => {
  it.each([
    ["a single CJK character in a very tall box", { x: 0, y: 0, width: 10, height: 1000 }, "字", false],
    ["two CJK characters around an ideographic space", { x: 0, y: 0, width: 10, height: 16 }, "上\u3000下", true],
    ["an aspect of exactly 1.6", { x: 0, y: 0, width: 50, height: 80 }, "上下", true],
    ["an aspect just below 1.6", { x: 0, y: 0, width: 50, height: 79.9 }, "上下", false],
    ["a tall box of Latin text", { x: 0, y: 0, width: 10, height: 1000 }, "ab", false],
    ["a box of width 0, which divides by 1", { x: 0, y: 0, width: 0, height: 1.6 }, "上下", true],
    ["an absent text", { x: 0, y: 0, width: 1, height: 100 }, undefined, false],
  ])("%s gives %s", (_label, box, text, expected) => {
    expect(detectVerticalCjk(box, text)).toBe(expected);
  });
});
