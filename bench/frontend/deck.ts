import type { OcrLine } from "../../frontend/src/core/types";
import { makePng, type Rgb } from "../../frontend/tests/support/png";

// The decks the composing benchmarks build: 1920 x 1080 erased backgrounds and 15 recognised
// lines per slide, Latin and CJK, with coloured runs.

export const LINES_PER_SLIDE = 15;

function randomBits(seed: number): () => number {
  let state = seed;
  return () => (state = (state * 1103515245 + 12345) >>> 0) >>> 24;
}

export interface PhotoBlock {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

// The photo-like block of a picture of about 1.5 MB.
export const LARGER_PHOTO: PhotoBlock = {
  left: 1000,
  right: 1800,
  top: 200,
  bottom: 900,
};

// A slide-like picture: flat background, gradient, one photo-like block; about 1.2 MB of PNG
// with the default block.
export function slideLikePicture(
  seed: number,
  photo: PhotoBlock = { left: 1100, right: 1800, top: 200, bottom: 800 },
): Uint8Array<ArrayBuffer> {
  const next = randomBits(seed);
  return makePng(1920, 1080, (x, y): Rgb =>
    x > photo.left && x < photo.right && y > photo.top && y < photo.bottom
      ? [
          (x + (next() & 31)) & 255,
          (y + (next() & 31)) & 255,
          120 + (next() & 31),
        ]
      : [245 - (y >> 5), 245 - (y >> 5), 250],
  );
}

// A noisy photo of a slide, about 5 MB: the worst case for the package's DEFLATE pass.
export function noisyPhoto(seed: number): Uint8Array<ArrayBuffer> {
  const next = randomBits(seed);
  return makePng(1920, 1080, (x, y): Rgb => [
    (x >> 3) + (next() & 15),
    (y >> 3) + (next() & 15),
    200 + (next() & 15),
  ]);
}

export function linesOf(slide: number): OcrLine[] {
  return Array.from({ length: LINES_PER_SLIDE }, (_, row) => {
    const cjk = row % 3 === 0;
    const content = cjk
      ? `第${slide}页 第${row}行 营业收入同比增长`
      : `Slide ${slide} line ${row}: revenue grew 12% year on year`;
    return {
      content,
      confidence: 0.95,
      color: row % 2 ? "#1f2937" : "#b91c1c",
      boundingBox: {
        x: 120 + (row % 2) * 40,
        y: 60 + row * 64,
        width: 1400,
        height: 44,
      },
      runs: [
        { text: content.slice(0, 10), color: "#b91c1c" },
        { text: content.slice(10) },
      ],
    };
  });
}
