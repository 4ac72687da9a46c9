import { bench } from "vitest";
import { composePresentation } from "../../frontend/src/core/presentation/composition";
import type { OcrResult } from "../../frontend/src/core/types";
import { installBrowserFakes } from "../../frontend/tests/support/browserFakes";
import { LINES_PER_SLIDE, linesOf, noisyPhoto, slideLikePicture } from "./deck";

// Run: cd frontend && npx vitest bench --run --dir ../bench/frontend compose.bench
//
// Composing a 20-slide deck of 1920 x 1080 pictures with 15 recognised lines each under Node,
// divided by 20 for the time per slide. Two kinds of erased background: a slide-like picture
// (about 1.2 MB of PNG) and a noisy photo of a slide (about 5 MB), the worst case for the
// package's DEFLATE pass. Under Node the pictures are compressed on the one thread; the figure
// that counts is the browser's (composeBrowser.bench.ts).

const SLIDES = 20;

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
