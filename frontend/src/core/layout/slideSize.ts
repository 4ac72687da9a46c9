import type { ImageSize, SlideSize } from "../types";

// Inches. The wide width is 13.333 exactly (12,191,695 EMU), not 13 1/3.
export const SLIDE_SIZES = {
  "4:3": { width: 10, height: 7.5 },
  "16:9": { width: 13.333, height: 7.5 },
} as const satisfies Record<string, SlideSize>;

// The nearer of 4:3 and 16:9 by aspect ratio; a tie (exactly 14:9) goes to 16:9 and portrait
// images get the 4:3 landscape slide.
export function chooseSlideSize(image: ImageSize): SlideSize {
  const ratio = image.width / Math.max(1, image.height);
  const standard = SLIDE_SIZES["4:3"];
  const wide = SLIDE_SIZES["16:9"];
  const nearerStandard = Math.abs(ratio - 4 / 3) < Math.abs(ratio - 16 / 9);
  const chosen = nearerStandard ? standard : wide;
  return { width: chosen.width, height: chosen.height };
}
