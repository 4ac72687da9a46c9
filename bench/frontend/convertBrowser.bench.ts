import { bench } from "vitest";
import type { Route } from "../../frontend/tests/support/chromiumHarness";
import { openBrowserSession, type BrowserSession } from "./browserSession";
import { LARGER_PHOTO, linesOf, slideLikePicture } from "./deck";

// Run: cd frontend && npx vitest bench --run --dir ../bench/frontend convertBrowser
//
// The whole conversion in a plain headless Chromium page, without the host: convertToPresentation
// over 20 slide-like 1920 x 1080 pictures (about 1.5 MB of PNG each) with a recogniser that answers at
// once (15 lines a slide, the erased background being the picture itself as a PNG data URL, as the
// OCR server sends it), from the call to the finished blob. Printed as milliseconds per slide, the
// median of the cycles: the baseline that the same conversion through the real window's bridge
// and host is compared with.

const PICTURES = 20;

function pictureRoutes(): Record<string, Route> {
  const routes: Record<string, Route> = {};
  for (let i = 0; i < PICTURES; i++)
    routes[`/picture-${i}.png`] = {
      type: "image/png",
      body: slideLikePicture(i + 1, LARGER_PHOTO),
    };
  return routes;
}

async function loadPictures(session: BrowserSession): Promise<number> {
  const lines = Array.from({ length: PICTURES }, (_, i) => linesOf(i + 1));
  return session.page.evaluate(
    async ({ count, lines }) => {
      const files = await Promise.all(
        Array.from({ length: count }, async (_, i) => {
          const blob = await (await fetch(`/picture-${i}.png`)).blob();
          return new File([blob], `slide_${i}.png`, { type: "image/png" });
        }),
      );
      Object.assign(window, { files, lines });
      return files.reduce((sum, file) => sum + file.size, 0);
    },
    { count: PICTURES, lines },
  );
}

// The whole conversion's time, and the part of it before composing starts (reading each picture
// as base64 for the recogniser, and its answers).
async function convert(
  session: BrowserSession,
): Promise<{ ms: number; recognitionMs: number }> {
  return session.page.evaluate(async () => {
    const { files, lines } = window as unknown as {
      files: File[];
      lines: unknown[][];
    };
    const started = performance.now();
    let composing = 0;
    const { totalSlides } = await window.vx.convertToPresentation(
      files,
      "standard",
      async ({ file, filename }) => ({
        status: "ok",
        pages: [
          {
            width: 1920,
            height: 1080,
            lines: lines[Number(/\d+/.exec(filename)![0])] as never,
            erasedBackground: `data:image/png;base64,${file}`,
          },
        ],
      }),
      (progress) => {
        if (!composing && progress.phase === "prepare")
          composing = performance.now();
      },
    );
    if (totalSlides !== files.length) throw new Error(`${totalSlides} slides`);
    return {
      ms: performance.now() - started,
      recognitionMs: composing - started,
    };
  });
}

const median = (values: number[]) =>
  [...values].sort((a, b) => a - b)[values.length >> 1];

let session: BrowserSession | undefined;
const perSlide: number[] = [];
const recognitionPerSlide: number[] = [];

bench(
  `convert ${PICTURES} pictures of 1920 x 1080 in a plain Chromium page`,
  async () => {
    const { ms, recognitionMs } = await convert(session!);
    perSlide.push(ms / PICTURES);
    recognitionPerSlide.push(recognitionMs / PICTURES);
  },
  {
    iterations: 7,
    warmupIterations: 1,
    time: 0,
    throws: true,
    setup: async () => {
      if (!session) {
        session = await openBrowserSession(pictureRoutes());
        const bytes = await loadPictures(session);
        console.log(
          `pictures: ${(bytes / PICTURES / 2 ** 20).toFixed(2)} MiB of PNG on average`,
        );
      }
      perSlide.length = 0;
      recognitionPerSlide.length = 0;
    },
    teardown: async (_task, mode) => {
      if (mode !== "run" || !session) return;
      console.log(
        `convert in a plain Chromium page: ${median(perSlide).toFixed(1)} ms per slide, of which recognition ` +
          `${median(recognitionPerSlide).toFixed(1)} ms (medians of ${perSlide.length}; ` +
          `${perSlide.map((ms) => ms.toFixed(0)).join(", ")})`,
      );
      await session.close();
      session = undefined;
    },
  },
);
