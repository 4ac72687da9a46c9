import type { BoundingBox, ImageSize, SlideSize } from "../types";
import { atLeast, clamp, hasCjk, isMostlyLatin, removeWhitespace } from "./textMeasures";

export interface TextBoxGeometry {
  x: number;
  y: number;
  w: number;
  h: number;
  fontSize: number;
  isVerticalCjk: boolean;
}

export const TEXT_BOX_GEOMETRY = {
  pointsPerInch: 72,
  topNudge: 0.01,
  horizontalWidthPad: 0.05,
  horizontalHeightFactor: 1.22,
  latinFontFactor: 0.72,
  otherFontFactor: 0.8,
  verticalWidthPad: 0.08,
  verticalHeightPad: 0.04,
  verticalFontFactor: 0.9,
  minWidth: 0.1,
  minHeight: 0.08,
  minFontSize: 5,
  verticalMinAspect: 1.6,
  verticalMinCharacters: 2,
} as const;

export function detectVerticalCjk(box: BoundingBox, text = ""): boolean {
  const compact = removeWhitespace(text);
  if (compact.length < TEXT_BOX_GEOMETRY.verticalMinCharacters || !hasCjk(compact)) return false;
  return box.height / Math.max(1, box.width) >= TEXT_BOX_GEOMETRY.verticalMinAspect;
}

// Maps a source-pixel box onto the slide. The axes scale independently, the font size always
// follows the vertical scale and is taken before clamping, and the minimum sizes win over the
// room left at the slide's edge.
export function layoutTextBox(box: BoundingBox, source: ImageSize, slide: SlideSize, text = ""): TextBoxGeometry {
  const g = TEXT_BOX_GEOMETRY;
  const sx = slide.width / Math.max(1, source.width);
  const sy = slide.height / Math.max(1, source.height);
  const x = clamp(box.x * sx, 0, slide.width);
  const y = clamp(box.y * sy - g.topNudge, 0, slide.height);
  const vertical = detectVerticalCjk(box, text);

  if (vertical) {
    const characters = removeWhitespace(text).length;
    const cell = Math.min(box.width, box.height / Math.max(1, characters));
    return {
      x,
      y,
      w: clamp(box.width * sx + g.verticalWidthPad, g.minWidth, slide.width - x),
      h: clamp(box.height * sy + g.verticalHeightPad, g.minHeight, slide.height - y),
      fontSize: atLeast(cell * sy * g.pointsPerInch * g.verticalFontFactor, g.minFontSize),
      isVerticalCjk: true,
    };
  }

  const fontFactor = isMostlyLatin(text) ? g.latinFontFactor : g.otherFontFactor;
  return {
    x,
    y,
    w: clamp(box.width * sx + g.horizontalWidthPad, g.minWidth, slide.width - x),
    h: clamp(box.height * sy * g.horizontalHeightFactor, g.minHeight, slide.height - y),
    fontSize: atLeast(box.height * sy * g.pointsPerInch * fontFactor, g.minFontSize),
    isVerticalCjk: false,
  };
}
