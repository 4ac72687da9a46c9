import { describe, expect, it } from "vitest";
import { chooseSlideSize } from "./slideSize";

describe("chooseSlideSize", () => {
  it.each([
    [1024, 768, 10],
    [1920, 1080, 13.333],
    [1400, 900, 13.333], // exactly 14:9 ties and goes wide
    [1600, 1000, 13.333], // 16:10
    [1500, 1000, 10], // 3:2
    [1555, 1000, 10],
    [1556, 1000, 13.333],
    [1080, 1920, 10], // portrait
    [0, 0, 10],
  ])("%d x %d gives a slide %d inches wide", (width, height, slideWidth) => {
    expect(chooseSlideSize({ width, height })).toEqual({ width: slideWidth, height: 7.5 });
  });
});
