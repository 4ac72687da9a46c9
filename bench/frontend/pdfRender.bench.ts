import { bench } from "vitest";
import { makePdf } from "../../frontend/tests/support/minimalPdf";
import { openBrowserSession, residentMemory, resetPeakMemory, type BrowserSession } from "./browserSession";
import { scannedPdf } from "./scannedPdf";

// Run: cd frontend && npx vitest bench --run --dir ../bench/frontend pdfRender
//
// - time: a 20-page PDF (960 x 540 pt pages, 1440 x 810 pixel images) rendered at scale 1.5 in
//   headless Chromium, PNG export included; divide the mean by 20 for the time per page.
// - memory: scanned documents of 50 and 200 pages (one 1275 x 1650 picture a page) rendered at
//   scale 1.5; the renderer's peak resident memory above what it held before, which should not
//   grow with the page count.

const PAGES = 20;

const pdf = Buffer.from(makePdf(Array.from({ length: PAGES }, () => ({ width: 960, height: 540 })))).toString("base64");

let session: BrowserSession | undefined;

// Bench hooks run around each cycle (warm-up, then measurement): the browser starts once and
// closes after the measured cycle.
async function startSession(): Promise<void> {
  session ??= await openBrowserSession();
}

async function endSession(_task: unknown, mode: "warmup" | "run"): Promise<void> {
  if (mode !== "run" || !session) return;
  await session.close();
  session = undefined;
}

bench(
  `render a ${PAGES}-page PDF at scale 1.5`,
  async () => {
    await session!.page.evaluate(async (data) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      await window.vx.rasterizePdf(new File([bytes], "deck.pdf", { type: "application/pdf" }), 1.5);
    }, pdf);
  },
  { iterations: 5, warmupIterations: 1, time: 0, throws: true, setup: startSession, teardown: endSession },
);

bench(
  "peak renderer memory while rendering scanned PDFs of 50 and 200 pages",
  async () => {
    const figures: string[] = [];
    for (const pages of [50, 200]) {
      const scanned = await openBrowserSession({
        "/scan.pdf": { type: "application/pdf", body: scannedPdf(pages) },
      });
      try {
        await scanned.page.evaluate(async () => {
          const bytes = await (await fetch("/scan.pdf")).blob();
          (window as unknown as { scan: File }).scan = new File([bytes], "scan.pdf", { type: "application/pdf" });
        });
        await scanned.collectGarbage();
        const pid = await scanned.rendererPid();
        const before = residentMemory(pid).current;
        resetPeakMemory(pid);
        const ms = await scanned.page.evaluate(async () => {
          const started = performance.now();
          await window.vx.rasterizePdf((window as unknown as { scan: File }).scan, 1.5);
          return performance.now() - started;
        });
        const peak = (residentMemory(pid).peak - before) / 2 ** 20;
        figures.push(
          `${pages} pages: peak ${peak.toFixed(0)} MiB above before, ${(ms / pages).toFixed(0)} ms per page`,
        );
      } finally {
        await scanned.close();
      }
    }
    console.log(`scanned PDF rendering: ${figures.join("; ")}`);
  },
  { iterations: 1, warmupIterations: 0, time: 0, throws: true },
);
