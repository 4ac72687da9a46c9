import { bench } from "vitest";
import type { Route } from "../../frontend/tests/support/chromiumHarness";
import { openBrowserSession, residentMemory, resetPeakMemory, type BrowserSession } from "./browserSession";
import { linesOf, slideLikePicture } from "./deck";

// Run: cd frontend && npx vitest bench --run --dir ../bench/frontend composeBrowser
// (VX_PROFILE=/tmp/compose.cpuprofile also writes the page's CPU profile of the timed cycles.)
//
// Composition where it really runs: in the page, after recognition, from the first "prepare"
// report to the finished blob.
// - time: 20 slides of 1920 x 1080 slide-like pictures (1.2-1.6 MB PNG each), 15 lines each;
//   printed as milliseconds per slide, the median of the cycles.
// - memory: 200 such slides; the renderer's peak resident memory above what it held before
//   composing (files, pictures and recognition results already in the page), against the
//   finished file's size.

const PICTURES = 20;
const PROFILE = process.env.VX_PROFILE;

function pictureRoutes(): Record<string, Route> {
  const routes: Record<string, Route> = {};
  for (let i = 0; i < PICTURES; i++)
    routes[`/picture-${i}.png`] = {
      type: "image/png",
      body: slideLikePicture(i + 1),
    };
  return routes;
}

// Builds the deck in the page: the files, and results whose pictures are data URLs read there.
async function buildDeck(session: BrowserSession, slides: number): Promise<void> {
  const lines = Array.from({ length: slides }, (_, i) => linesOf(i + 1));
  await session.page.evaluate(
    async ({ pictures, lines }) => {
      const blobs = await Promise.all(
        Array.from({ length: pictures }, (_, i) => fetch(`/picture-${i}.png`).then((r) => r.blob())),
      );
      const dataUrls = await Promise.all(
        blobs.map(
          (blob) =>
            new Promise<string>((resolve) => {
              const reader = new FileReader();
              reader.onload = () => resolve(reader.result as string);
              reader.readAsDataURL(blob);
            }),
        ),
      );
      const deck = lines.map((slideLines, i) => ({
        file: new File([blobs[i % pictures]], `slide_${i + 1}.png`, {
          type: "image/png",
        }),
        result: {
          status: "ok",
          pages: [
            {
              width: 1920,
              height: 1080,
              erasedBackground: dataUrls[i % pictures],
              lines: slideLines,
            },
          ],
        },
      }));
      (window as unknown as { deck: typeof deck }).deck = deck;
    },
    { pictures: PICTURES, lines },
  );
}

async function composeDeck(session: BrowserSession): Promise<{ ms: number; prepareMs: number; size: number }> {
  return session.page.evaluate(async () => {
    const deck = (window as unknown as { deck: { file: File; result: never }[] }).deck;
    let started = 0;
    let merging = 0;
    const { blob } = await window.vx.composePresentation(
      deck.map((slide) => slide.file),
      deck.map((slide) => slide.result),
      (progress) => {
        if (!started && progress.phase === "prepare") started = performance.now();
        if (!merging && progress.phase === "merge") merging = performance.now();
      },
    );
    return {
      ms: performance.now() - started,
      prepareMs: merging - started,
      size: blob.size,
    };
  });
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];
const mib = (bytes: number) => (bytes / 2 ** 20).toFixed(0);

let timed: BrowserSession | undefined;
const perSlide: number[] = [];
const preparePerSlide: number[] = [];

bench(
  "compose 20 slides of 1920 x 1080 slide-like pictures in Chromium",
  async () => {
    const { ms, prepareMs } = await composeDeck(timed!);
    perSlide.push(ms / 20);
    preparePerSlide.push(prepareMs / 20);
  },
  {
    iterations: 5,
    warmupIterations: 1,
    time: 0,
    throws: true,
    setup: async (_task, mode) => {
      if (!timed) {
        timed = await openBrowserSession(pictureRoutes());
        await buildDeck(timed, 20);
      }
      perSlide.length = 0;
      preparePerSlide.length = 0;
      if (PROFILE && mode === "run") await timed.startProfile();
    },
    teardown: async (_task, mode) => {
      if (mode !== "run" || !timed) return;
      if (PROFILE) await timed.stopProfile(PROFILE);
      console.log(
        `compose in Chromium: ${median(perSlide).toFixed(1)} ms per slide, of which measuring the pictures ` +
          `${median(preparePerSlide).toFixed(1)} ms (medians of ${perSlide.length})`,
      );
      await timed.close();
      timed = undefined;
    },
  },
);

bench(
  "peak renderer memory while composing 200 slides in Chromium",
  async () => {
    const session = await openBrowserSession(pictureRoutes());
    try {
      await buildDeck(session, 200);
      await session.collectGarbage();
      const pid = await session.rendererPid();
      const before = residentMemory(pid).current;
      resetPeakMemory(pid);
      const { size, ms } = await composeDeck(session);
      const peak = residentMemory(pid).peak - before;
      console.log(
        `200 slides: file ${mib(size)} MiB, renderer peak ${mib(peak)} MiB above the ${mib(before)} MiB held before ` +
          `(${(peak / size).toFixed(2)} x the file), ${(ms / 200).toFixed(1)} ms per slide`,
      );
    } finally {
      await session.close();
    }
  },
  { iterations: 1, warmupIterations: 0, time: 0, throws: true },
);
