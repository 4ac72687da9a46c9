import { bench } from "vitest";
import { composePresentation } from "../../frontend/src/core/presentation/composition";
import type { OcrLine, OcrResult } from "../../frontend/src/core/types";
import { installBrowserFakes } from "../../frontend/tests/support/browserFakes";
import { makePng, type Rgb } from "../../frontend/tests/support/png";

// Run: cd frontend && npx vitest bench --run --dir ../bench/frontend
//
// Composing a 20-slide deck of 1920 x 1080 pictures with 15 recognised lines each, divided by 20
// for the time per slide. Two kinds of erased background: a slide-like picture (flat background,
// gradient, one photo-like block; about 1.2 MB of PNG) and a noisy photo of a slide (about
// 5 MB), the worst case for the package's DEFLATE pass.

const SLIDES = 20;
const LINES_PER_SLIDE = 15;

function randomBits(seed: number): () => number {
  let state = seed;
  return () => (state = (state * 1103515245 + 12345) >>> 0) >>> 24;
}

function slideLikePicture(seed: number): Uint8Array<ArrayBuffer> {
  const next = randomBits(seed);
  return makePng(1920, 1080, (x, y): Rgb =>
    x > 1100 && x < 1800 && y > 200 && y < 800
      ? [(x + (next() & 31)) & 255, (y + (next() & 31)) & 255, 120 + (next() & 31)]
      : [245 - (y >> 5), 245 - (y >> 5), 250],
  );
}

function noisyPhoto(seed: number): Uint8Array<ArrayBuffer> {
  const next = randomBits(seed);
  return makePng(1920, 1080, (x, y): Rgb => [(x >> 3) + (next() & 15), (y >> 3) + (next() & 15), 200 + (next() & 15)]);
}

function linesOf(slide: number): OcrLine[] {
  return Array.from({ length: LINES_PER_SLIDE }, (_, row) => {
    const cjk = row % 3 === 0;
    const content = cjk ? `第${slide}页 第${row}行 营业收入同比增长` : `Slide ${slide} line ${row}: revenue grew 12% year on year`;
    return {
      content,
      confidence: 0.95,
      color: row % 2 ? "#1f2937" : "#b91c1c",
      boundingBox: { x: 120 + (row % 2) * 40, y: 60 + row * 64, width: 1400, height: 44 },
      runs: [
        { text: content.slice(0, 10), color: "#b91c1c" },
        { text: content.slice(10) },
      ],
    };
  });
}

function deck(picture: (seed: number) => Uint8Array<ArrayBuffer>): { files: File[]; results: OcrResult[] } {
  const pictures = Array.from({ length: SLIDES }, (_, slide) => picture(slide + 1));
  return {
    files: pictures.map((png, slide) => new File([png], `slide_${slide + 1}.png`, { type: "image/png" })),
    results: pictures.map((png, slide) => ({
      status: "ok",
      pages: [
        {
          width: 1920,
          height: 1080,
          erasedBackground: `data:image/png;base64,${Buffer.from(png).toString("base64")}`,
          lines: linesOf(slide + 1),
        },
      ],
    })),
  };
}

installBrowserFakes();

for (const [label, picture, iterations] of [
  ["slide-like pictures", slideLikePicture, 5],
  ["noisy photos", noisyPhoto, 3],
] as const) {
  const { files, results } = deck(picture);
  bench(
    `compose ${SLIDES} slides of 1920 x 1080 ${label} with ${LINES_PER_SLIDE} lines each`,
    async () => {
      await composePresentation(files, results);
    },
    { iterations, warmupIterations: 1, time: 0, throws: true },
  );
}
